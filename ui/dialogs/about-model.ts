// What the About dialog shows: the program with its version and the third-party software it
// ships with each component's licence. The interface bundle holds no npm package of its own, so
// the list names the libraries the desktop host links (as their Debian packages declare them),
// and the data the interface ships (the location picker's places).

export const PRODUCT_NAME = 'Kolmo 5';

export interface ThirdPartyComponent {
  /** The component's own name. */
  name: string;
  /** SPDX licence expression. */
  licence: string;
}

export const THIRD_PARTY_COMPONENTS: readonly ThirdPartyComponent[] = [
  { name: 'GTK 3', licence: 'LGPL-2.1-or-later' },
  { name: 'WebKitGTK 4.1', licence: 'LGPL-2.0-or-later AND BSD-2-Clause' },
  { name: 'GLib', licence: 'LGPL-2.1-or-later' },
  { name: 'libsoup 3', licence: 'LGPL-2.0-or-later' },
  { name: 'Brotli', licence: 'MIT' },
  { name: 'JSON for Modern C++', licence: 'MIT' },
  { name: 'oneTBB', licence: 'Apache-2.0' },
  { name: 'GeoNames place names', licence: 'CC-BY-3.0' },
];

export interface AboutContent {
  product: string;
  /** The running build's version, or null when nothing answered it. */
  version: string | null;
  components: readonly ThirdPartyComponent[];
}

/** The dialog's content for the version the host reports (blank or missing: unknown). */
export function aboutContent(version: unknown): AboutContent {
  const v = typeof version === 'string' && version.trim() !== '' ? version.trim() : null;
  return { product: PRODUCT_NAME, version: v, components: THIRD_PARTY_COMPONENTS };
}

/** The heading line: the product name followed by its version where known. */
export function productLine(content: AboutContent): string {
  return content.version ? content.product + ' ' + content.version : content.product;
}

// ---------------------------------------------------------------- build, storage, developer mode

/** The image the dialog shows as the product's logo, and its size in pixels. */
export const ABOUT_LOGO = { src: 'icons/256x256.png', size: 200 } as const;

/** Clicks on the logo that turn developer mode on. */
export const DEVELOPER_CLICKS = 10;

/**
 * Counts clicks on the logo while developer mode is off: the tenth click answers true (turn
 * it on) and the count starts again.
 */
export class DeveloperClickCounter {
  private count = 0;
  constructor(private readonly needed = DEVELOPER_CLICKS) {}
  click(): boolean {
    this.count++;
    if (this.count < this.needed) return false;
    this.count = 0;
    return true;
  }
}

export type StorageLocationKey = 'settings' | 'backups' | 'modules' | 'vehicles';

/** A place the program keeps the user's files; only known places are shown. */
export interface StorageLocation {
  key: StorageLocationKey;
  path: string;
}

export const STORAGE_ORDER: readonly StorageLocationKey[] = ['settings', 'backups', 'modules', 'vehicles'];

/** The known places in the dialog's order; blank or missing paths are left out. */
export function knownStorageLocations(paths: Partial<Record<StorageLocationKey, string | null | undefined>>): StorageLocation[] {
  const out: StorageLocation[] = [];
  for (const key of STORAGE_ORDER) {
    const p = paths[key];
    if (typeof p === 'string' && p.trim() !== '') out.push({ key, path: p });
  }
  return out;
}

/** What the About dialog shows and acts on, from the window's platform and settings. */
export interface AboutHost {
  content: AboutContent;
  /** The build number ("0" in a local build). */
  buildNumber: string;
  /** The build stamp, or null when this build carries none. */
  buildStamp: string | null;
  developerMode(): boolean;
  /** Sets the setting "devel", saves the settings and tells their listeners. */
  setDeveloperMode(on: boolean): Promise<void>;
  storageLocations(): Promise<StorageLocation[]>;
  /** Present where the platform can show a file in its folder. */
  reveal?: (path: string) => Promise<void>;
  copy(text: string): Promise<void>;
  log?: Pick<Console, 'warn' | 'error'>;
}
