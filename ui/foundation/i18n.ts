// Texts by i18n key with an English default at every call site.
//
// A key is a prefix, "/" and a local key (a few keys have no prefix). The
// service in force is one replaceable global: until start-up installs a
// FileTranslationService, the base service answers every lookup with the
// English default given at the call site.

import { fetchJson } from './fetching';

export type TranslationField = 'text' | 'hint' | 'placeholder' | 'href';

export type TranslationEntry = Partial<Record<TranslationField, string>>;

/** namespace -> key -> entry */
export type TranslationTable = Record<string, Record<string, TranslationEntry>>;

export type LanguageListener = (code: string) => void;

function own<T>(record: Record<string, T> | undefined, key: string): T | undefined {
  return record && Object.hasOwn(record, key) ? record[key] : undefined;
}

/** The field of an entry when it is a non-empty text. */
function presentField(entry: unknown, field: TranslationField): string | undefined {
  if (typeof entry !== 'object' || entry === null) return undefined;
  const v = own(entry as Record<string, unknown>, field);
  return typeof v === 'string' && v !== '' ? v : undefined;
}

function joinKey(prefix: string, key: string): string {
  return prefix ? `${prefix}/${key}` : key;
}

/** The base service: no table, language "en"; loading and translating markup do nothing. */
export class TranslationService {
  protected table: TranslationTable = {};
  protected readonly languageListeners: LanguageListener[] = [];

  getLanguage(): string {
    return 'en';
  }

  getLanguages(): Promise<string[]> {
    return Promise.resolve([]);
  }

  setLanguage(_code: string): Promise<void> {
    return Promise.resolve();
  }

  /** The entry of a full key, if the current table has one. */
  entry(namespace: string, key: string): TranslationEntry | undefined {
    const entry = own(own(this.table, namespace), key);
    return typeof entry === 'object' && entry !== null ? entry : undefined;
  }

  addLanguageListener(listener: LanguageListener): void {
    this.languageListeners.push(listener);
  }

  removeLanguageListener(listener: LanguageListener): void {
    const i = this.languageListeners.indexOf(listener);
    if (i >= 0) this.languageListeners.splice(i, 1);
  }

  translateNodes(_nodes: Iterable<Node>, _namespace = 'app', _prefix = ''): void {}

  translateElement(_element: Element): void {}

  translateDocument(_doc?: Document): void {}
}

export interface FileTranslationOptions {
  folder?: string;
  namespace?: string;
  /** How long the configuration and the catalogue may take each, in milliseconds. */
  timeoutMs?: number;
  fetchJson?: (url: string) => Promise<unknown>;
}

function withTimeout<T>(promise: Promise<T>, ms: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error('Translation config load timeout')), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The service of the shipped language files under "i18n/". */
export class FileTranslationService extends TranslationService {
  readonly folder: string;
  readonly namespace: string;
  readonly timeoutMs: number;
  private readonly fetch: (url: string) => Promise<unknown>;
  private catalogue: Record<string, string> | undefined;
  private languages: string[] = [];
  private language = 'en';
  private ready = false;
  private error = false;
  private readonly waiting: (() => void)[] = [];
  private languageRequest = 0;

  constructor(options: FileTranslationOptions = {}) {
    super();
    this.folder = options.folder ?? 'i18n';
    this.namespace = options.namespace ?? 'app';
    this.timeoutMs = options.timeoutMs ?? 1200;
    this.fetch = options.fetchJson ?? fetchJson;
    void this.loadCatalogue();
  }

  isReady(): boolean {
    return this.ready;
  }

  hasError(): boolean {
    return this.error;
  }

  override getLanguage(): string {
    return this.language;
  }

  override getLanguages(): Promise<string[]> {
    return this.whenReady().then(() => [...this.languages]);
  }

  whenReady(): Promise<void> {
    if (this.ready) return Promise.resolve();
    return new Promise((resolve) => this.waiting.push(resolve));
  }

  private markReady(): void {
    this.ready = true;
    for (const callback of this.waiting.splice(0)) callback();
  }

  private async loadCatalogue(): Promise<void> {
    try {
      const config = await withTimeout(this.fetch(`${this.folder}/config.json`), this.timeoutMs);
      const name = isPlainObject(config) ? config.languageConfig : undefined;
      if (typeof name !== 'string' || name === '') {
        throw new Error('Missing languageConfig in translation config.json');
      }
      const catalogue = await withTimeout(this.fetch(`${this.folder}/${name}`), this.timeoutMs);
      if (!isPlainObject(catalogue))
        throw new Error(`Translation catalogue ${name} is not an object`);
      const files: Record<string, string> = Object.create(null) as Record<string, string>;
      for (const [code, file] of Object.entries(catalogue)) {
        if (typeof file === 'string') files[code] = file;
      }
      this.catalogue = files;
      this.languages = Object.keys(files);
    } catch (error) {
      this.error = true;
      this.catalogue = undefined;
      this.languages = [];
      console.warn('Translation config unavailable, continuing with default labels.', error);
    }
    this.markReady();
  }

  override async setLanguage(code: string): Promise<void> {
    // Only the latest request decides the table, however its fetches interleave.
    const request = ++this.languageRequest;
    await this.whenReady();
    if (this.catalogue) {
      const file = own(this.catalogue, code);
      if (file === undefined) {
        console.warn(
          `Translation file for language '${code}' is not configured; UI will use default labels.`,
        );
      } else {
        try {
          const table = await this.fetch(`${this.folder}/${file}`);
          if (!isPlainObject(table)) throw new Error(`${file} is not a translation table`);
          if (request !== this.languageRequest) return;
          this.table = table as TranslationTable;
        } catch (error) {
          if (request !== this.languageRequest) return;
          console.warn(
            `Failed to load translations for '${code}' from ${file}; UI will use default labels.`,
            error,
          );
        }
      }
    }
    if (request !== this.languageRequest) return;
    this.language = code;
    for (const listener of [...this.languageListeners]) {
      try {
        listener(code);
      } catch (error) {
        console.error('language change listener threw', error);
      }
    }
  }

  override translateNodes(nodes: Iterable<Node>, namespace = this.namespace, prefix = ''): void {
    translateMarkup(this, nodes, namespace, prefix);
  }

  override translateElement(element: Element): void {
    const scope = inheritedScope(element, this.namespace);
    translateMarkup(this, [element], scope.namespace, scope.prefix);
  }

  override translateDocument(doc: Document = document): void {
    translateMarkup(this, [doc.documentElement], this.namespace, '');
    doc.documentElement.setAttribute('lang', this.language);
  }
}

let currentService: TranslationService = new TranslationService();

/** The service in force. */
export function currentTranslationService(): TranslationService {
  return currentService;
}

/** Start-up replaces the silent base service with the file service. */
export function installTranslationService(service: TranslationService): void {
  currentService = service;
}

/** The field of a full key, else the default, else the key in square brackets. */
export function lookupTranslation(
  service: TranslationService,
  namespace: string,
  key: string,
  defaultText?: string,
  field: TranslationField = 'text',
): string {
  return presentField(service.entry(namespace, key), field) ?? defaultText ?? `[${key}]`;
}

export function hasTranslation(
  service: TranslationService,
  namespace: string,
  key: string,
  field: TranslationField = 'text',
): boolean {
  return presentField(service.entry(namespace, key), field) !== undefined;
}

/**
 * Texts of one namespace under one key prefix, read from the given service or, without one,
 * from the service in force at each lookup. A translator made once for a whole module (before
 * start-up installs the file service) is made without one, or it would answer English for
 * the life of the window.
 */
export class Translator {
  private readonly ownService: TranslationService | undefined;

  constructor(
    readonly namespace: string,
    readonly prefix: string,
    service?: TranslationService,
  ) {
    this.ownService = service;
  }

  get service(): TranslationService {
    return this.ownService ?? currentService;
  }

  fullKey(localKey: string): string {
    return joinKey(this.prefix, localKey);
  }

  translate(localKey: string, defaultText?: string): string {
    return this.translateField(localKey, 'text', defaultText);
  }

  translateField(localKey: string, field: TranslationField, defaultText?: string): string {
    return (
      presentField(this.service.entry(this.namespace, this.fullKey(localKey)), field) ??
      defaultText ??
      `[${localKey}]`
    );
  }

  hasOwn(localKey: string, field: TranslationField = 'text'): boolean {
    return hasTranslation(this.service, this.namespace, this.fullKey(localKey), field);
  }

  /** The tooltip: the table's hint, else the default, else "". */
  hint(localKey: string, defaultText?: string): string {
    return (
      presentField(this.service.entry(this.namespace, this.fullKey(localKey)), 'hint') ??
      defaultText ??
      ''
    );
  }

  /** A translator whose prefix is extended by "/" and `part`. */
  sub(part: string): Translator {
    return new Translator(this.namespace, joinKey(this.prefix, part), this.ownService);
  }
}

export function makeTranslator(namespace: string, prefix = ''): Translator {
  return new Translator(namespace, prefix, currentService);
}

export type TranslationFunction = (localKey: string, defaultText?: string) => string;

export function translationFunction(namespace: string, prefix = ''): TranslationFunction {
  const t = makeTranslator(namespace, prefix);
  return (localKey, defaultText) => t.translate(localKey, defaultText);
}

/**
 * Replaces the first occurrence of each placeholder, positional ("{0}") for
 * a list of values or named ("{count}") for a record.
 */
export function fillPlaceholders(
  text: string,
  values: readonly unknown[] | Readonly<Record<string, unknown>>,
): string {
  let out = text;
  for (const [name, value] of Object.entries(values)) {
    // a function replacement keeps "$" in the value literal
    out = out.replace(`{${name}}`, () => String(value));
  }
  return out;
}

// --- markup ---------------------------------------------------------------

const ELEMENT_NODE = 1;
const TEXT_NODE = 3;

function isElement(node: Node): node is Element {
  return node.nodeType === ELEMENT_NODE;
}

function isSubmitInput(element: Element): boolean {
  return (
    element.tagName.toUpperCase() === 'INPUT' && (element as HTMLInputElement).type === 'submit'
  );
}

function inheritedScope(
  element: Element,
  defaultNamespace: string,
): { namespace: string; prefix: string } {
  let namespace: string | undefined;
  let prefix: string | undefined;
  for (
    let e = element.parentElement;
    e && (namespace === undefined || prefix === undefined);
    e = e.parentElement
  ) {
    namespace ??= e.getAttribute('data-translation-namespace') ?? undefined;
    prefix ??= e.getAttribute('data-translation-prefix') ?? undefined;
  }
  return { namespace: namespace ?? defaultNamespace, prefix: prefix ?? '' };
}

function translateMarkup(
  service: TranslationService,
  nodes: Iterable<Node>,
  namespace: string,
  prefix: string,
): void {
  for (const node of nodes) {
    if (!isElement(node)) continue;
    const ns = node.getAttribute('data-translation-namespace') ?? namespace;
    const pf = node.getAttribute('data-translation-prefix') ?? prefix;
    const key = node.getAttribute('data-translation-key');
    if (key !== null && key !== '') {
      if (key === 'lang') {
        const code = service.getLanguage();
        if (isSubmitInput(node)) (node as HTMLInputElement).value = code;
        else node.textContent = code;
      } else {
        const entry = service.entry(ns, joinKey(pf, key));
        const text = presentField(entry, 'text');
        if (text !== undefined && node.getAttribute('data-translation-skip-text') !== 'true') {
          if (isSubmitInput(node)) (node as HTMLInputElement).value = text;
          else setOwnText(node, text);
        }
        const hint = presentField(entry, 'hint');
        if (hint !== undefined) node.setAttribute('title', hint);
        const href = presentField(entry, 'href');
        if (href !== undefined) node.setAttribute('href', href);
        const placeholder = presentField(entry, 'placeholder');
        if (placeholder !== undefined) node.setAttribute('placeholder', placeholder);
      }
    }
    translateMarkup(service, Array.from(node.childNodes), ns, pf);
  }
}

/** Sets the attributes that are given. */
export function setTranslationAttributes(
  element: Element,
  namespace?: string,
  prefix?: string,
  key?: string,
): void {
  if (namespace !== undefined) element.setAttribute('data-translation-namespace', namespace);
  if (prefix !== undefined) element.setAttribute('data-translation-prefix', prefix);
  if (key !== undefined) element.setAttribute('data-translation-key', key);
}

export function setTranslationScope(element: Element, namespace?: string, prefix?: string): void {
  setTranslationAttributes(element, namespace, prefix);
}

export function setTranslationKey(element: Element, key: string): void {
  element.setAttribute('data-translation-key', key);
}

/** Only hint, link and placeholder of the element are translated. */
export function skipTranslationText(element: Element): void {
  element.setAttribute('data-translation-skip-text', 'true');
}

/**
 * Sets the element's own text without removing its child elements: the first
 * text node receives the text and further text nodes are emptied.
 */
export function setOwnText(element: Element, text: string): void {
  const children = Array.from(element.childNodes);
  if (!children.some(isElement)) {
    element.textContent = text;
    return;
  }
  let first = true;
  for (const child of children) {
    if (child.nodeType !== TEXT_NODE) continue;
    child.nodeValue = first ? text : '';
    first = false;
  }
  if (first) element.insertBefore(element.ownerDocument.createTextNode(text), element.firstChild);
}

/** The address with "lang=" and the current language before its fragment, when the code is safe to put there. */
export function withLanguageParameter(
  url: string,
  service: TranslationService = currentService,
): string {
  const code = service.getLanguage().trim().toLowerCase().replace(/_/g, '-');
  if (!/^[a-z0-9-]+$/.test(code)) return url;
  const hashAt = url.indexOf('#');
  const base = hashAt >= 0 ? url.slice(0, hashAt) : url;
  const fragment = hashAt >= 0 ? url.slice(hashAt) : '';
  const queryAt = base.indexOf('?');
  let sep = queryAt >= 0 ? '&' : '?';
  if (base.endsWith('?') || (queryAt >= 0 && base.endsWith('&'))) sep = '';
  return `${base}${sep}lang=${code}${fragment}`;
}
