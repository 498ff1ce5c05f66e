// Types of the manual's build, for its tests.

import type { RenderedPage } from './markdown.mjs';

export const LANGUAGES: readonly string[];
export const SWITCH_LANGUAGES: readonly string[];
export const ROOT: string;

export interface ManualPage extends RenderedPage {
  id: string;
  translated: boolean;
}
export interface NavSection {
  id: string;
  title: string;
  pages: { id: string; title: string }[];
}
export interface RenderedManual {
  ids: string[];
  pages: Record<string, ManualPage[]>;
  nav: Record<string, NavSection[]>;
  frame: { languageOrder: string[]; languageNames: Record<string, string>; texts: Record<string, Record<string, unknown>> };
  errors: string[];
}
export function productOf(root: string): { name: string; version: string };
export function renderManual(src: string, icons?: Record<string, unknown> | null): RenderedManual;
export function searchIndex(pages: readonly ManualPage[]): { documents: { url: string; title: string; headings: string[]; text: string }[] };
export function buildManual(options?: { root?: string; outdir?: string; log?: Pick<Console, 'warn' | 'log'> }): Promise<RenderedManual>;
