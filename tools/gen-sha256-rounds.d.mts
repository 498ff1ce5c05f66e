// Types of the SHA-256 round generator, for its tests.

export function roundConstants(): number[];
export function generate(): string;
export const OUTPUT: string;
export function main(argv: string[]): number;
