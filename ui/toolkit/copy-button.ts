// The copy button: writes text, blobs or HTML to the clipboard and says so in a toast.

import { Translator } from '../foundation/i18n';
import { IconButton } from './buttons';
import { builtinIcon } from './icons';
import { showErrorToast, showToast } from './toast';

export type CopyContent = string | Blob | { html: string; text?: string };

const copyTr = new Translator('app', 'copy-to-clipboard-button');

/** Writes text, a blob or {html, text} to the clipboard. */
export async function writeToClipboard(content: CopyContent): Promise<void> {
  const clip = navigator.clipboard;
  const Item = (globalThis as { ClipboardItem?: typeof ClipboardItem }).ClipboardItem;
  if (typeof content === 'string') {
    await clip.writeText(content);
  } else if (content instanceof Blob) {
    if (!Item) throw new Error('This browser cannot copy a Blob to the clipboard');
    if (!content.type) throw new Error('ClipboardItem needs a concrete MIME type');
    await clip.write([new Item({ [content.type]: content })]);
  } else {
    const text = content.text ?? content.html;
    if (Item) {
      await clip.write([
        new Item({
          'text/html': new Blob([content.html], { type: 'text/html' }),
          'text/plain': new Blob([text], { type: 'text/plain' }),
        }),
      ]);
    } else await clip.writeText(text);
  }
}

export class CopyButton extends IconButton {
  constructor(producer: () => CopyContent | Promise<CopyContent>, hint?: string, key?: string) {
    super(builtinIcon('copy'), hint ?? copyTr.translate('copy', 'Copy to clipboard'), key);
    this.onClick(() => {
      void (async () => {
        try {
          await writeToClipboard(await producer());
          showToast(copyTr.translate('copied', 'Copied to clipboard'));
        } catch (error) {
          console.error('Failed to copy content to clipboard:', error);
          showErrorToast(copyTr.translate('copy-failed', 'Copy failed'));
        }
      })();
    });
  }
}
