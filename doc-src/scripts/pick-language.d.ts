export const JUMP_LANGUAGES: string[];
export function pickLanguage(preferred: readonly (string | null | undefined)[] | null | undefined, offered?: readonly string[]): string | null;
