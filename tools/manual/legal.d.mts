// Types of the manual's legal pages, for their tests.

import type { Component } from './components.mjs';

export function cyclonedxBom(product: { name: string; version: string }, components: readonly Component[]): string;
export function sha256File(text: string, name: string): string;
export function licencesPage(product: { name: string; version: string }, components: readonly Component[]): string;
export function sbomPage(): string;
