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
