// "About": the program's logo, name, version and build, where the user's files are kept, and
// the licences of the third-party software it ships. Ten clicks on the logo turn developer
// mode on; in developer mode a button turns it off again.

import { buildElement } from '../foundation/dom';
import { showDialog } from '../toolkit/dialogs';
import { showErrorToast, showInfoToast } from '../toolkit/toast';
import { lazyTranslationFunction } from '../toolkit/widget';
import {
  ABOUT_LOGO,
  DeveloperClickCounter,
  productLine,
  type AboutContent,
  type AboutHost,
  type StorageLocation,
  type StorageLocationKey,
} from './about-model';

const tr = lazyTranslationFunction('app', 'about-dialog');

function storageLabel(key: StorageLocationKey): string {
  switch (key) {
    case 'settings':
      return tr('storage-settings', 'Settings');
    case 'backups':
      return tr('storage-backups', 'Backups');
    case 'modules':
      return tr('storage-modules', 'Your own modules');
    case 'vehicles':
      return tr('storage-vehicles', 'Your own vehicles');
  }
}

function licencesSection(content: AboutContent): HTMLElement[] {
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
  return [heading, table];
}

function storageRow(host: AboutHost, location: StorageLocation): HTMLElement {
  const row = buildElement('div', { class: 'about-storage-row left-content-right center', 'data-location': location.key });
  const label = buildElement('label', { class: 'about-storage-label' });
  label.textContent = storageLabel(location.key);
  label.style.cssText = 'min-width:10em;margin-right:0.5em';
  const field = buildElement('input', { class: 'about-storage-path content', type: 'text' }) as HTMLInputElement;
  field.readOnly = true;
  field.value = location.path;
  const copy = buildElement('button', { type: 'button', class: 'about-storage-copy secondary' });
  copy.textContent = tr('storage-copy', 'Copy path');
  copy.addEventListener('click', () => {
    host.copy(location.path).catch((e: unknown) => (host.log ?? console).warn('Could not copy the path:', e));
  });
  row.append(label, field, copy);
  const reveal = host.reveal;
  if (reveal) {
    const show = buildElement('button', { type: 'button', class: 'about-storage-reveal secondary' });
    show.textContent = tr('storage-reveal', 'Show in folder');
    show.addEventListener('click', () => {
      reveal(location.path).catch((e: unknown) => (host.log ?? console).warn('Could not show the folder:', e));
    });
    row.appendChild(show);
  }
  return row;
}

/** The storage rows under their heading, once the locations are known; nothing when none is. */
async function fillStorage(host: AboutHost, holder: HTMLElement): Promise<void> {
  let locations: StorageLocation[];
  try {
    locations = await host.storageLocations();
  } catch (e) {
    (host.log ?? console).warn('Could not resolve storage locations', e);
    return;
  }
  if (locations.length === 0) return;
  const heading = buildElement('h3', { class: 'about-storage-heading' });
  heading.textContent = tr('storage-heading', 'Where your files are kept');
  holder.append(buildElement('hr', { class: 'about-separator' }), heading, ...locations.map((l) => storageRow(host, l)));
}

function aboutBody(host: AboutHost): HTMLElement {
  const content = host.content;
  const body = buildElement('div', { class: 'about-dialog' });
  body.style.cssText = 'max-height:70vh;overflow:auto';
  const logo = buildElement('img', { class: 'about-logo', src: ABOUT_LOGO.src, alt: content.product, draggable: 'false' }) as HTMLImageElement;
  logo.width = logo.height = ABOUT_LOGO.size;
  const product = buildElement('h2', { class: 'about-product' });
  product.textContent = productLine(content);
  const version = buildElement('div', { class: 'about-version' });
  version.textContent = tr('version', 'Version') + ': ' + (content.version ?? tr('version-unknown', 'unknown'));
  const build = buildElement('div', { class: 'about-build' });
  build.textContent = tr('build', 'Build: ') + host.buildNumber;
  const date = buildElement('div', { class: 'about-date' });
  date.textContent = tr('date', 'Date: ') + (host.buildStamp ?? tr('version-unknown', 'unknown'));
  const developer = buildElement('div', { class: 'about-developer' });
  const storage = buildElement('div', { class: 'about-storage' });

  let switching = false;
  const switchDeveloperMode = async (on: boolean): Promise<void> => {
    if (switching) return;
    switching = true;
    try {
      await host.setDeveloperMode(on);
      showInfoToast(on ? tr('devel-enabled', 'Developer mode enabled') : tr('devel-disabled', 'Developer mode disabled'));
    } catch (e) {
      (host.log ?? console).error('Could not switch developer mode', e);
      showErrorToast(on ? tr('devel-enable-failed', 'Failed to enable developer mode') : tr('devel-disable-failed', 'Failed to disable developer mode'));
    } finally {
      switching = false;
      showDeveloperButton();
    }
  };
  function showDeveloperButton(): void {
    developer.replaceChildren();
    if (!host.developerMode()) return;
    const off = buildElement('button', { type: 'button', class: 'about-devel-off secondary' });
    off.textContent = tr('devel-turn-off', 'Turn off developer mode');
    off.addEventListener('click', () => void switchDeveloperMode(false));
    developer.appendChild(off);
  }
  const clicks = new DeveloperClickCounter();
  logo.addEventListener('click', () => {
    if (host.developerMode() || switching) return;
    if (clicks.click()) void switchDeveloperMode(true);
  });
  showDeveloperButton();
  void fillStorage(host, storage);
  body.append(logo, product, version, build, date, developer, storage, ...licencesSection(content));
  return body;
}

export async function aboutDialog(host: AboutHost): Promise<void> {
  await showDialog(tr('title', 'About'), aboutBody(host), ['CLOSE']);
}
