// The laying page's App with the commands of the frame's own dialogs run as the menus run them.

import { PlacedElement } from '../../document/element';
import { documentServices, elementTypes } from '../../document/element';
import { installElements } from '../../elements/install';
import { planDisplayOverrides } from '../frame-dialog-commands';
import { keyboardOf } from '../tools';
import { mountFrame, mountedApp } from './laying-page';

export async function mountApp(): Promise<void> {
  // the drawing and solid element types, as the program's start registers them
  installElements(elementTypes, documentServices());
  await mountFrame();
}

/** Runs a command through the window's keyboard manager; answers whether something handled it. */
export function runCommand(id: string): boolean {
  return keyboardOf(mountedApp()).runCommand(id);
}

/** The plan's top-level elements as type and id. */
export function planElements(): string[] {
  return mountedApp()
    .doc.model.elements.filter((e) => e instanceof PlacedElement)
    .map((e) => e.type + ':' + e.id);
}

/** The plan's display overrides now, the fields that are set. */
export function overrides(): Record<string, unknown> {
  return JSON.parse(JSON.stringify(planDisplayOverrides(mountedApp()))) as Record<string, unknown>;
}
