// The texture files the program asks for: those the shipped catalogue
// lists, those the material library names, and those the shipped object
// libraries and example plans name. Each is a file under "tex/".

import { existsSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { MATERIAL_LIBRARY } from '../../ui/mesh/material';
import { textureFileOf, TEXTURE_DIR } from '../../ui/mesh/texture-store';
import { parseZvl, type ZvlNode } from '../../ui/document/zvl';

/** The catalogue's form: {"prefix": "tex/", "files": [...]}. */
export interface TextureCatalogue {
  prefix: string;
  files: string[];
}

/** The file under "tex/" that holds a texture of this id ("Bhf0.r16" is in "Bhf0.r16.png"). */
export function textureFileName(id: string): string {
  return textureFileOf(id).slice(TEXTURE_DIR.length);
}

/** Ids that are not files: generated textures, pictures given inline. */
function isFileId(id: string): boolean {
  return id !== '' && !id.startsWith('gen:') && !/^(data|blob|ephemeral):/.test(id);
}

/** The catalogue as shipped in assets/tex; an absent one lists nothing. */
export function readCatalogue(file: string): TextureCatalogue {
  if (!existsSync(file)) return { prefix: TEXTURE_DIR, files: [] };
  const cat = JSON.parse(readFileSync(file, 'utf8')) as { prefix?: unknown; files?: unknown };
  return {
    prefix: typeof cat.prefix === 'string' ? cat.prefix : TEXTURE_DIR,
    files: Array.isArray(cat.files)
      ? cat.files.filter((f): f is string => typeof f === 'string')
      : [],
  };
}

/** Texture ids of the material library that are files. */
export function materialLibraryTextures(): string[] {
  return MATERIAL_LIBRARY.map((e) => e.material.texture ?? '').filter(isFileId);
}

// Where plans and object libraries name a texture: the texture of a triangle,
// a billboard tree or an older pole's parts, a material's texture, a texture
// parameter, and the walls of an older building.
const TEXTURE_ATTRIBUTES = new Set(['tex', 'htex', 'stex', 'btex', 'texture']);
const BUILDING_WALLS = ['bf', 'bl', 'bb', 'br'];

/** The texture ids a plan or object library names, less the pictures it carries itself. */
export function planTextures(bytes: Uint8Array): string[] {
  const root = parseZvl(bytes);
  if (!root) return [];
  const named = new Set<string>();
  const carried = new Set<string>();
  const text = (v: unknown) => (typeof v === 'string' ? v : v == null ? '' : String(v));
  const walk = (node: ZvlNode) => {
    for (const [key, value] of Object.entries(node)) {
      if (key.startsWith('_')) continue;
      if (TEXTURE_ATTRIBUTES.has(key)) named.add(text(value));
      if (node._type === 'CreatorInfo' && BUILDING_WALLS.includes(key)) named.add(text(value));
    }
    if (node._type === 'texture' && 'value' in node) named.add(text(node.value));
    if (node._type === 'Texture' && 'name' in node) carried.add(text(node.name));
    for (const child of node._items ?? []) walk(child);
  };
  walk(root);
  return [...named].filter((id) => isFileId(id) && !carried.has(id));
}

/** Texture ids named by every .zvl file of these folders. */
export function shippedPlanTextures(folders: readonly string[]): string[] {
  const out = new Set<string>();
  for (const folder of folders) {
    if (!existsSync(folder)) continue;
    for (const f of readdirSync(folder)
      .filter((n) => n.endsWith('.zvl'))
      .sort())
      for (const id of planTextures(readFileSync(path.join(folder, f)))) out.add(id);
  }
  return [...out];
}

/** Every texture file the program may ask for, by file name under "tex/", sorted. */
export function shippedTextureFiles(root: string): {
  catalogue: TextureCatalogue;
  files: string[];
} {
  const catalogue = readCatalogue(path.join(root, 'assets/tex/catalogue.json'));
  const ids = [
    ...materialLibraryTextures(),
    ...shippedPlanTextures([path.join(root, 'assets/objects'), path.join(root, 'assets/examples')]),
  ];
  const files = new Set([...catalogue.files, ...ids.map(textureFileName)]);
  return { catalogue, files: [...files].sort() };
}
