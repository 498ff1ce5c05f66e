// The location picker: a place typed as coordinates, with its name and height above sea level.
// OK with readable coordinates answers the place; anything else answers none.

import { showDialog } from '../toolkit/dialogs';
import { lazyTranslationFunction } from '../toolkit/widget';
import { parseLatLon, type Place } from './location-picker-model';

const tr = lazyTranslationFunction('standard-dialogs', 'location-picker');

function labelled(doc: Document, text: string, input: HTMLElement): HTMLElement {
  const row = doc.createElement('label');
  row.style.cssText = 'display:flex;flex-direction:column;gap:2px;margin-bottom:6px';
  const span = doc.createElement('span');
  span.textContent = text;
  row.append(span, input);
  return row;
}

/** Asks for a place, starting from the given one. */
export async function pickLocation(initial: Place | null, doc: Document = document): Promise<Place | null> {
  const content = doc.createElement('div');
  content.className = 'location-picker';
  content.style.cssText = 'min-width:320px;max-height:75vh;overflow:auto';
  const coords = doc.createElement('input');
  coords.name = 'coordinates';
  coords.placeholder = tr('coordinates-placeholder', 'lat,lon OR 47.37 N, 8.63 E');
  coords.value = initial ? initial.lat + ',' + initial.lon : '';
  const hint = doc.createElement('div');
  hint.className = 'location-picker-hint';
  hint.style.minHeight = '1.2em';
  const name = doc.createElement('input');
  name.name = 'name';
  name.placeholder = tr('name-placeholder', 'Location name');
  name.value = initial?.name ?? '';
  const height = doc.createElement('input');
  height.name = 'height';
  height.type = 'number';
  height.step = '1';
  height.value = initial?.mASL !== undefined ? String(Math.round(initial.mASL)) : '';
  const showHint = (): void => {
    hint.textContent = coords.value.trim() !== '' && !parseLatLon(coords.value) ? tr('hint-invalid', 'Enter coordinates as "47.37,8.63" or "47.37 N, 8.63 E".') : '';
  };
  coords.addEventListener('input', showHint);
  content.append(
    labelled(doc, tr('coordinates', 'Coordinates'), coords),
    hint,
    labelled(doc, tr('name', 'Name'), name),
    labelled(doc, tr('height', 'Height above sea level (m)'), height),
  );
  const result = await showDialog(tr('title', 'Pick a Location'), content, ['OK', 'CLOSE'], { onOpen: () => coords.focus() });
  if (result !== 'OK') return null;
  const at = parseLatLon(coords.value);
  if (!at) return null;
  const place: Place = { name: name.value.trim() || tr('custom', 'Custom'), lat: at.lat, lon: at.lon };
  const h = Number(height.value);
  if (height.value.trim() !== '' && Number.isFinite(h)) place.mASL = Math.round(h);
  return place;
}
