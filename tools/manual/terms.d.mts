// Types of the manual's translation helper, for its tests.

export function emphasisedNames(markdown: string): string[];
export function translationTable(translations: unknown, language: string): Map<string, string[]>;
export function termLines(names: string[], table: Map<string, string[]>): string[];
