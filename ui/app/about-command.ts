// Help › About… (command "about"): the dialog with the version the desktop host reports.

import { aboutDialog } from '../dialogs/about-dialog';
import { aboutContent } from '../dialogs/about-model';
import { DesktopPlatform } from '../storage/desktop-platform';
import type { App } from './app';

export async function showAbout(app: App): Promise<void> {
  const platform = app.platform;
  let version: unknown = null;
  if (platform instanceof DesktopPlatform) {
    try {
      version = await platform.invoke('app:version');
    } catch (e) {
      console.warn('Could not ask the shell for the version:', e);
    }
  }
  await aboutDialog(aboutContent(version));
}
