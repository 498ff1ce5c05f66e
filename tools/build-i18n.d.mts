// Types of the language-file build step, for its tests.

export interface FoundText {
  namespace: string;
  key: string;
  field: string;
  text: string;
}

/** namespace -> key -> field -> text */
export type EnglishEntries = Record<string, Record<string, Record<string, string>>>;

/** namespace -> key -> field -> language -> text */
export type TranslationTables = Record<
  string,
  Record<string, Record<string, Record<string, string>>>
>;

export const LANGUAGES: readonly string[];
export function extractFromSource(source: string): FoundText[];
export function extractFromDeclaration(json: unknown): FoundText[];
export function collectEnglish(root: string, warnings: string[]): EnglishEntries;
export function buildLanguageFiles(
  english: EnglishEntries,
  tables: TranslationTables,
  problems: string[],
): Record<string, EnglishEntries>;
export function contentHash(text: string): string;
export function writeLanguageFiles(
  outdir: string,
  files: Record<string, EnglishEntries>,
): { catalogueName: string; catalogue: Record<string, string> };
export function main(argv: string[]): number;
