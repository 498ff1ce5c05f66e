// Path and file-name rules, MIME types and transliteration to ASCII.
// Both "/" and "\" separate directories.

export function trimSlashes(path: string): string {
  let a = 0;
  let b = path.length;
  while (a < b && path[a] === '/') a++;
  while (b > a && path[b - 1] === '/') b--;
  return path.slice(a, b);
}

function lastSeparator(path: string): number {
  return Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
}

/** Everything up to and including the last separator. */
export function dirName(path: string): string {
  return path.slice(0, lastSeparator(path) + 1);
}

/** Everything after the last separator. */
export function baseName(path: string): string {
  return path.slice(lastSeparator(path) + 1);
}

/** Index of the extension dot in the base name, or -1 (a leading dot is no extension). */
function extensionDot(base: string): number {
  const dot = base.lastIndexOf('.');
  return dot > 0 ? dot : -1;
}

export function fileExtension(path: string): string {
  const base = baseName(path);
  const dot = extensionDot(base);
  return dot < 0 ? '' : base.slice(dot + 1);
}

export function fileStem(path: string): string {
  const base = baseName(path);
  const dot = extensionDot(base);
  return dot < 0 ? base : base.slice(0, dot);
}

/** Replaces the extension, or removes it when ext is empty. ext may carry its dot. */
export function withExtension(path: string, ext: string): string {
  const dir = dirName(path);
  const stem = fileStem(path);
  const e = ext.startsWith('.') ? ext.slice(1) : ext;
  return e ? `${dir}${stem}.${e}` : dir + stem;
}

const MIME: Record<string, string> = {
  txt: 'text/plain',
  csv: 'text/csv',
  html: 'text/html',
  htm: 'text/html',
  json: 'application/json',
  map: 'application/json',
  xml: 'application/xml',
  pdf: 'application/pdf',
  svg: 'image/svg+xml',
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  bmp: 'image/bmp',
  ico: 'image/x-icon',
  js: 'text/javascript',
  mjs: 'text/javascript',
  css: 'text/css',
  woff: 'font/woff',
  woff2: 'font/woff2',
  ttf: 'font/ttf',
};

export function mimeTypeOf(extension: string): string {
  const e = extension.toLowerCase();
  return Object.prototype.hasOwnProperty.call(MIME, e) ? MIME[e]! : 'application/octet-stream';
}

export const reservedDeviceNames: ReadonlySet<string> = new Set([
  'con',
  'prn',
  'aux',
  'nul',
  'com1',
  'com2',
  'com3',
  'com4',
  'com5',
  'com6',
  'com7',
  'com8',
  'com9',
  'lpt1',
  'lpt2',
  'lpt3',
  'lpt4',
  'lpt5',
  'lpt6',
  'lpt7',
  'lpt8',
  'lpt9',
]);

function isReservedChar(c: string): boolean {
  const code = c.charCodeAt(0);
  return code < 0x20 || '\\/:*?"<>|'.includes(c);
}

function isDeviceName(name: string): boolean {
  const dot = name.indexOf('.');
  const head = (dot < 0 ? name : name.slice(0, dot)).toLowerCase();
  return reservedDeviceNames.has(head);
}

function trimDotsAndSpace(s: string): string {
  return s.replace(/^[.\s]+/, '').replace(/[.\s]+$/, '');
}

export function sanitizeFileName(name: string): string {
  let s = '';
  for (const c of name) s += c === ':' ? '-' : isReservedChar(c) ? '_' : c;
  s = trimDotsAndSpace(s);
  if (isDeviceName(s)) s = '_' + s;
  if (s.length > 120) s = trimDotsAndSpace(s.slice(0, 120));
  return s === '' ? '_' : s;
}

export function isValidFileName(name: string): boolean {
  if (name.length === 0 || name.length > 200) return false;
  for (const c of name) if (isReservedChar(c)) return false;
  if (trimDotsAndSpace(name) !== name) return false;
  return !isDeviceName(name);
}

export function assertValidFileName(name: string): void {
  if (!isValidFileName(name)) throw new Error('Invalid file name: ' + name);
}

const TRANSLITERATION: Record<string, string> = {
  ä: 'ae',
  ö: 'oe',
  ü: 'ue',
  Ä: 'Ae',
  Ö: 'Oe',
  Ü: 'Ue',
  ß: 'ss',
  æ: 'ae',
  Æ: 'Ae',
  ø: 'oe',
  Ø: 'Oe',
  å: 'aa',
  Å: 'Aa',
  œ: 'oe',
  Œ: 'Oe',
  đ: 'd',
  Đ: 'D',
  ł: 'l',
  Ł: 'L',
  þ: 'th',
  Þ: 'Th',
  ð: 'd',
  Ð: 'D',
};

/** Text to printable ASCII, one character at a time; what cannot be mapped becomes "_". */
export function transliterate(text: string): string {
  let out = '';
  for (const c of text) {
    const t = TRANSLITERATION[c];
    if (t !== undefined) {
      out += t;
      continue;
    }
    const rest = c.normalize('NFD').replace(/[\u0300-\u036f]/g, '');
    out += rest.length > 0 && /^[\x20-\x7e]+$/.test(rest) ? rest : '_';
  }
  return out;
}

export function withTrailingSlash(url: string): string {
  return url.endsWith('/') ? url : url + '/';
}

/** The window's address without its fragment. */
export function pageUrlWithoutHash(href: string = globalThis.location?.href ?? ''): string {
  const hash = href.indexOf('#');
  return hash < 0 ? href : href.slice(0, hash);
}
