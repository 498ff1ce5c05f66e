export interface SearchDocument {
  url: string;
  title: string;
  headings: string[];
  text: string;
}

export interface SearchHit {
  url: string;
  title: string;
  score: number;
}

export const MAX_RESULTS: number;
export function queryWords(query: string): string[];
export function searchDocuments(documents: readonly SearchDocument[], query: string): SearchHit[];
