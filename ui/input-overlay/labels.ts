// The overlay's own words in its six languages. The overlay is a page script of its own, loaded
// into any page, so it carries its labels instead of asking the program's translation service.

export const LABEL_KEYS = [
  'wheel',
  'trackpad',
  'longPress',
  'drag',
  'pinch',
  'scroll',
  'tap',
  'pinchPan',
  'finger3',
  'finger4',
  'finger5',
  'fingers',
  'space',
  'enabled',
  'disabled',
] as const;

export type LabelKey = (typeof LABEL_KEYS)[number];
export type Labels = Record<LabelKey, string>;
/** Labels given for some keys only (overrides). */
export type LabelOverrides = Partial<Record<LabelKey, string>>;

export const BUILT_IN_LABELS: Readonly<Record<string, Labels>> = {
  en: {
    wheel: 'Wheel',
    trackpad: 'Trackpad',
    longPress: 'Long',
    drag: 'Drag',
    pinch: 'Pinch',
    scroll: 'Scroll',
    tap: 'Tap',
    pinchPan: 'Pinch/Pan',
    finger3: '3-finger',
    finger4: '4-finger',
    finger5: '5-finger',
    fingers: '{count} fingers',
    space: 'Space',
    enabled: 'enabled',
    disabled: 'disabled',
  },
  de: {
    wheel: 'Mausrad',
    trackpad: 'Trackpad',
    longPress: 'Lang',
    drag: 'Ziehen',
    pinch: 'Zoomen',
    scroll: 'Scrollen',
    tap: 'Tippen',
    pinchPan: 'Zoomen/Schieben',
    finger3: '3-Finger',
    finger4: '4-Finger',
    finger5: '5-Finger',
    fingers: '{count} Finger',
    space: 'Leertaste',
    enabled: 'aktiviert',
    disabled: 'deaktiviert',
  },
  fr: {
    wheel: 'Molette',
    trackpad: 'Trackpad',
    longPress: 'Long',
    drag: 'Glisser',
    pinch: 'Pincer',
    scroll: 'Défiler',
    tap: 'Toucher',
    pinchPan: 'Pincer/Déplacer',
    finger3: '3 doigts',
    finger4: '4 doigts',
    finger5: '5 doigts',
    fingers: '{count} doigts',
    space: 'Espace',
    enabled: 'activé',
    disabled: 'désactivé',
  },
  it: {
    wheel: 'Rotella',
    trackpad: 'Trackpad',
    longPress: 'Lungo',
    drag: 'Trascina',
    pinch: 'Pizzica',
    scroll: 'Scorri',
    tap: 'Tocca',
    pinchPan: 'Pizzica/Panoramica',
    finger3: '3 dita',
    finger4: '4 dita',
    finger5: '5 dita',
    fingers: '{count} dita',
    space: 'Spazio',
    enabled: 'attivo',
    disabled: 'disattivo',
  },
  es: {
    wheel: 'Rueda',
    trackpad: 'Trackpad',
    longPress: 'Largo',
    drag: 'Arrastrar',
    pinch: 'Pellizcar',
    scroll: 'Desplazar',
    tap: 'Tocar',
    pinchPan: 'Pellizcar/Mover',
    finger3: '3 dedos',
    finger4: '4 dedos',
    finger5: '5 dedos',
    fingers: '{count} dedos',
    space: 'Espacio',
    enabled: 'activado',
    disabled: 'desactivado',
  },
  zh: {
    wheel: '滚轮',
    trackpad: '触控板',
    longPress: '长按',
    drag: '拖动',
    pinch: '捏合',
    scroll: '滚动',
    tap: '点击',
    pinchPan: '捏合/平移',
    finger3: '三指',
    finger4: '四指',
    finger5: '五指',
    fingers: '{count} 指',
    space: '空格',
    enabled: '已启用',
    disabled: '已禁用',
  },
};

/** A language code as the tables know it: lower case, cut at the first "-" or "_" ("de-CH" → "de"). */
export function normalizeLanguage(code: string): string {
  return code.trim().toLowerCase().split(/[-_]/)[0] ?? '';
}

/**
 * Where the labels come from, most particular first: the string overrides, the translation
 * overrides of the language, the built-in labels of the language, English.
 */
export interface LabelSources {
  readonly language: string;
  readonly strings: LabelOverrides;
  readonly translations: Readonly<Record<string, LabelOverrides>>;
}

export function lookUpLabel(sources: LabelSources, key: LabelKey): string {
  const language = normalizeLanguage(sources.language);
  return (
    sources.strings[key] ??
    sources.translations[language]?.[key] ??
    BUILT_IN_LABELS[language]?.[key] ??
    BUILT_IN_LABELS.en![key]
  );
}

/** The label of a touch with this many fingers (none for no finger). */
export function touchGestureLabel(count: number, label: (key: LabelKey) => string): string {
  if (count <= 0) return '';
  if (count === 1) return label('tap');
  if (count === 2) return label('pinchPan');
  if (count <= 5) return label(`finger${count}` as 'finger3' | 'finger4' | 'finger5');
  return label('fingers').replace('{count}', String(count));
}
