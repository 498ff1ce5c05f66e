// Types of the manual's list of shipped components, for its tests.

export interface LicenceText {
  file: string;
  text: string;
}
export interface Component {
  kind: 'npm' | 'deb';
  name: string;
  component?: string;
  inAbout?: boolean;
  version: string | null;
  licence: string | null;
  description: string | null;
  purl: string | null;
  provides?: string[];
  /** The credit a data licence asks for, shown with the component. */
  notice?: string;
  texts: LicenceText[];
}
export const BUNDLE_ENTRIES: readonly string[];
export const HOST_CMAKE_FILES: readonly string[];
export const HOST_LIBRARIES: Readonly<Record<string, { component: string; licence?: string; header?: string; library?: string }>>;
export const BUILD_ONLY_PACKAGES: readonly string[];
export function cmakeDependencies(text: string): string[];
export function hostDependencies(root: string): string[];
export function packageDirOf(input: string): string | null;
export function bundledPackageDirs(metafiles: readonly { inputs?: Record<string, unknown> }[]): string[];
export function bundleMetafiles(root: string): Promise<{ inputs: Record<string, unknown> }[]>;
export function licenceTexts(dir: string): LicenceText[];
export function npmComponents(root: string, dirs: readonly string[]): Component[];
export const DATA_PACKAGES: Readonly<Record<string, { component: string; licence: string; notice: string }>>;
export function dataComponents(root: string): Component[];
export function debianComponents(root: string, aboutComponents: readonly { name: string; licence: string }[], log?: Pick<Console, 'warn'>): Component[];
export function aboutComponents(root: string): Promise<{ name: string; licence: string }[]>;
