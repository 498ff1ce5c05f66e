// Types of the manual's page dialect, for its tests.

export interface Heading {
  level: number;
  text: string;
  id: string;
}
export interface RenderedPage {
  title: string;
  html: string;
  headings: Heading[];
  text: string;
  links: { page: string | null; anchor: string | null }[];
  images: string[];
  icons: string[];
}
export interface RenderOptions {
  tocLabel?: string;
  boxLabels?: Partial<Record<'tip' | 'warning' | 'note', string>>;
  autoToc?: boolean;
  screenshotUrl?: (name: string) => string;
}
export function escapeHtml(text: string): string;
export function slug(text: string): string;
export function inline(source: string, refs: { links: RenderedPage["links"]; images: string[]; icons: string[]; screenshotUrl?: (name: string) => string }): { html: string; text: string };
export function renderPage(source: string, options?: RenderOptions): RenderedPage;
