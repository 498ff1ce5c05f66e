// Types of the place-list generator, for its tests.

export interface GeneratedPlace {
  name: string;
  lat: number;
  lon: number;
  country: string;
  height: number | null;
  population: number;
}

export function placeOfGeoNamesLine(line: string): GeneratedPlace | null;
export function placeLine(place: GeneratedPlace): string;
export function placeFiles(table: string): Map<string, string>;
