// HTML escaping and entity decoding.

export type EscapeTable = Readonly<Record<string, string>>;

export const htmlTextEscapes: EscapeTable = { '&': '&amp;', '<': '&lt;', '>': '&gt;' };
export const htmlAttributeEscapes: EscapeTable = {
  ...htmlTextEscapes,
  '"': '&quot;',
  "'": '&#39;',
};

/** Replaces each character that the table names. */
export function escapeChars(text: string, table: EscapeTable): string {
  let out = '';
  for (let i = 0; i < text.length; i++) {
    const c = text[i]!;
    const e = Object.prototype.hasOwnProperty.call(table, c) ? table[c] : undefined;
    out += e ?? c;
  }
  return out;
}

export const xmlEntities: EscapeTable = { lt: '<', gt: '>', amp: '&', apos: "'", quot: '"' };

export const htmlEntities: EscapeTable = {
  ...xmlEntities,
  nbsp: '\u00a0',
  shy: '\u00ad',
  copy: '\u00a9',
  reg: '\u00ae',
  times: '\u00d7',
  divide: '\u00f7',
  deg: '\u00b0',
  middot: '\u00b7',
  sect: '\u00a7',
  para: '\u00b6',
  euro: '\u20ac',
  bull: '\u2022',
  laquo: '\u00ab',
  raquo: '\u00bb',
  lsaquo: '\u2039',
  rsaquo: '\u203a',
  ndash: '\u2013',
  mdash: '\u2014',
  hellip: '\u2026',
  lsquo: '\u2018',
  rsquo: '\u2019',
  sbquo: '\u201a',
  ldquo: '\u201c',
  rdquo: '\u201d',
  bdquo: '\u201e',
  auml: '\u00e4',
  ouml: '\u00f6',
  uuml: '\u00fc',
  Auml: '\u00c4',
  Ouml: '\u00d6',
  Uuml: '\u00dc',
  szlig: '\u00df',
  agrave: '\u00e0',
  aacute: '\u00e1',
  acirc: '\u00e2',
  egrave: '\u00e8',
  eacute: '\u00e9',
  ecirc: '\u00ea',
  euml: '\u00eb',
  igrave: '\u00ec',
  iacute: '\u00ed',
  icirc: '\u00ee',
  iuml: '\u00ef',
  ograve: '\u00f2',
  oacute: '\u00f3',
  ocirc: '\u00f4',
  ugrave: '\u00f9',
  uacute: '\u00fa',
  ucirc: '\u00fb',
  ccedil: '\u00e7',
  ntilde: '\u00f1',
  Agrave: '\u00c0',
  Eacute: '\u00c9',
  Egrave: '\u00c8',
  Ccedil: '\u00c7',
};

/**
 * The text of one entity (the part between "&" and ";"), or undefined.
 * Numeric references to U+0000 or to a surrogate would put a NUL or an
 * unpaired surrogate into the text; they decode to U+FFFD instead.
 */
export function decodeEntity(name: string, table: EscapeTable = xmlEntities): string | undefined {
  if (name.startsWith('#')) {
    let code: number;
    if (/^#[xX][0-9a-fA-F]+$/.test(name)) code = parseInt(name.slice(2), 16);
    else if (/^#[0-9]+$/.test(name)) code = parseInt(name.slice(1), 10);
    else return undefined;
    if (!(code >= 0 && code <= 0x10ffff)) return undefined;
    if (code === 0 || (code >= 0xd800 && code <= 0xdfff)) return '\ufffd';
    return String.fromCodePoint(code);
  }
  return Object.prototype.hasOwnProperty.call(table, name) ? table[name] : undefined;
}

/** Replaces only the five XML entities. */
export function decodeXmlEntities(text: string): string {
  return text.replace(/&(lt|gt|amp|quot|apos);/g, (_, n: string) => xmlEntities[n]!);
}
