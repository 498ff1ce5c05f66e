// "About": the program's name and version and the licences of the third-party software it ships.

import { buildElement } from '../foundation/dom';
import { showDialog } from '../toolkit/dialogs';
import { lazyTranslationFunction } from '../toolkit/widget';
import { productLine, type AboutContent } from './about-model';

const tr = lazyTranslationFunction('app', 'about-dialog');

function aboutBody(content: AboutContent): HTMLElement {
  const body = buildElement('div', { class: 'about-dialog' });
  const product = buildElement('h2', { class: 'about-product' });
  product.textContent = productLine(content);
  const version = buildElement('div', { class: 'about-version' });
  version.textContent = tr('version', 'Version') + ': ' + (content.version ?? tr('version-unknown', 'unknown'));
  const heading = buildElement('h3', { class: 'about-licences-heading' });
  heading.textContent = tr('licences-heading', 'Third-party software');
  const table = buildElement('table', { class: 'about-licences' });
  const head = buildElement('tr');
  for (const text of [tr('column-component', 'Component'), tr('column-licence', 'Licence')]) {
    const th = buildElement('th');
    th.textContent = text;
    head.appendChild(th);
  }
  table.appendChild(head);
  for (const c of content.components) {
    const row = buildElement('tr', { class: 'about-licence' });
    const name = buildElement('td');
    name.textContent = c.name;
    const licence = buildElement('td');
    licence.textContent = c.licence;
    row.append(name, licence);
    table.appendChild(row);
  }
  body.append(product, version, heading, table);
  return body;
}

export async function aboutDialog(content: AboutContent): Promise<void> {
  await showDialog(tr('title', 'About'), aboutBody(content), ['CLOSE']);
}
