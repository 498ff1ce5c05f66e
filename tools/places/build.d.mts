// Types of the place-list build step, for its tests.

export function placeTablePath(): string;
export function writePlaceLists(outdir: string, table?: string): number;
