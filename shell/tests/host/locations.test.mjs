// The location picker's built-in places in the real program: the lists are served from the
// program's own assets under "locations/", Tools › Environment… › pick location offers a
// country's places, the search finds Zürich, and choosing it gives the plan that place.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { runProbe } from './probe-page.mjs';

const STEPS = `
    const picker = () => document.querySelector('.location-picker');
    const names = () => [...picker().querySelectorAll('.location-picker-place > span:first-child')].map((e) => e.textContent);
    const type = (field, text) => {
      field.focus();
      field.value = text;
      field.dispatchEvent(new Event('input', { bubbles: true }));
    };
    const index = await fetch('/locations/countries.txt');
    const countries = (await index.text()).split('\\n').filter(Boolean);
    const missing = (await fetch('/locations/qq.txt')).status;

    await shell.invoke('__test_activate_menu', { label: 'main', id: 'environment-tool' });
    await until(() => document.querySelector('.environment-pick-location'), 'the environment tool');
    document.querySelector('.environment-pick-location').click();
    await until(() => picker() && names().length > 0, 'the built-in places of a country');
    const countryField = picker().querySelector('.combo-box input');
    type(countryField, 'Switz');
    const option = () => [...document.querySelectorAll('[role="listbox"] [role="option"]')].find((o) => o.textContent === 'Switzerland');
    await until(option, 'Switzerland among the countries');
    option().dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    await until(() => names().includes('Zürich'), 'the places of Switzerland');
    const first = names().slice(0, 3);
    type(picker().querySelector('input[name="search"]'), 'zur');
    await until(() => !names().includes('Genève'), 'the search');
    const found = names();
    [...picker().querySelectorAll('.location-picker-place')].find((b) => b.firstChild.textContent === 'Zürich').click();
    await frame();
    const field = (n) => picker().querySelector('input[name="' + n + '"]').value;
    const chosen = { coordinates: field('coordinates'), name: field('name'), height: field('height'), hint: picker().querySelector('.location-picker-hint').textContent };
    await shot('location-picker');
    document.querySelector('.ixo-dialog button[data-result="OK"]').click();
    await until(() => (document.querySelector('.environment-place')?.textContent ?? '').startsWith('Zürich'), 'the plan at Zürich');
    return { countries, missing, country: countryField.value, first, found, chosen, place: document.querySelector('.environment-place').textContent };
`;

test('Tools › Environment… picks Zürich from the shipped place lists', async () => {
  const r = await runProbe(STEPS);
  assert.ok(r.countries.length > 200, `only ${r.countries.length} countries`);
  for (const code of ['CH', 'DE', 'FR', 'US', 'AU']) assert.ok(r.countries.includes(code), code);
  assert.equal(r.missing, 404);
  assert.equal(r.country, 'Switzerland');
  // The largest places come first.
  assert.deepEqual(r.first, ['Zürich', 'Genève', 'Basel']);
  assert.ok(r.found.includes('Zürich') && r.found.every((n) => /z[uü]r/i.test(n)), JSON.stringify(r.found));
  const [lat, lon] = r.chosen.coordinates.split(',').map(Number);
  assert.ok(Math.abs(lat - 47.377) < 0.05 && Math.abs(lon - 8.541) < 0.05, r.chosen.coordinates);
  assert.equal(r.chosen.name, 'Zürich, Switzerland');
  assert.ok(Number(r.chosen.height) > 380 && Number(r.chosen.height) < 480, r.chosen.height);
  assert.equal(r.chosen.hint, 'Selected location: Zürich, Switzerland');
  assert.match(r.place, /^Zürich, Switzerland · 47\.3\d\d N, 8\.5\d\d E$/);
});
