// Modal dialogs with the fixed button set, the message, question, text and
// save-or-discard dialogs built on them, the processing and busy dialogs,
// error reporting and the start-up failure banner.

import { buildElement } from '../foundation/dom';
import { closeModal, openModal, type ModalResult } from '../foundation/focus';
import { Translator } from '../foundation/i18n';
import { messageIcon, type MessageKind } from './buttons';
import {
  dialogFooter,
  dialogHeader,
  dragByHeader,
  sizeDialog,
  type DialogButtonTexts,
  type DialogHeaderIcon,
} from './dialog-frame';
import { StringInput, TextArea } from './inputs';
import { LoadingIndicator, type LoadingKind } from './loading';
import { addClass, Widget, yieldToEventLoop } from './widget';

export type { DialogHeaderIcon } from './dialog-frame';

export type DialogResult = ModalResult;

export interface DialogOptions extends DialogButtonTexts {
  titleKey?: string;
  titleNamespace?: string;
  headerIcons?: DialogHeaderIcon[];
  /** Width and height as calc(p% - 50px). */
  sizePercent?: number;
  onOpen?: (ok: HTMLButtonElement | undefined) => void;
  onClose?: (result: DialogResult) => void;
  /** Receives a switch for the OK button. */
  okControl?: (control: { setEnabled(flag: boolean): void }) => void;
  /** Asked before closing; false keeps the dialog open. */
  closeVeto?: (result: DialogResult) => boolean | Promise<boolean>;
  backdropCloses?: boolean;
}

const tr = new Translator('app', '');

export interface OpenDialog {
  readonly backdrop: HTMLElement;
  readonly dialog: HTMLElement;
  readonly result: Promise<DialogResult>;
  close(result?: DialogResult): void;
}

/** Builds and opens a dialog; the handle closes exactly this dialog. */
export function openDialog(
  title: string,
  content: HTMLElement | Widget,
  buttons?: readonly DialogResult[],
  options: DialogOptions = {},
): OpenDialog {
  const backdrop = buildElement('div', { class: 'ixo-modal' });
  const dialog = buildElement('div', {
    class: 'ixo-dialog',
    role: 'dialog',
    'aria-modal': 'true',
    'aria-label': title,
  });
  const header = dialogHeader(title, options.titleKey, options.titleNamespace, options.headerIcons);
  const body = buildElement('div', { class: 'ixo-dialog-content' });
  body.appendChild(content instanceof Widget ? content.getElement() : content);
  const { footer, okButton } = dialogFooter(buttons ?? ['CLOSE'], options);
  dialog.append(header, body, footer);
  backdrop.appendChild(dialog);
  const stopSizing = sizeDialog(dialog, body, options.sizePercent);
  dragByHeader(dialog, header);

  if (okButton && options.okControl) {
    const b = okButton;
    options.okControl({ setEnabled: (flag) => (b.disabled = !flag) });
  }

  document.body.appendChild(backdrop);
  const result = openModal(backdrop, {
    backdropCloses: options.backdropCloses === true,
    beforeClose: options.closeVeto ? guardedVeto(options.closeVeto) : undefined,
    onShown: () => options.onOpen?.(okButton),
  }).then((r) => {
    stopSizing();
    backdrop.remove();
    options.onClose?.(r);
    return r;
  });
  return {
    backdrop,
    dialog,
    result,
    close: (r: DialogResult = 'CLOSE') => closeModal(backdrop, r),
  };
}

/** A close veto that fails keeps the dialog open and lets the user try again. */
function guardedVeto(
  veto: (result: DialogResult) => boolean | Promise<boolean>,
): (result: DialogResult) => boolean | Promise<boolean> {
  return (r) => {
    try {
      return Promise.resolve(veto(r)).catch((error: unknown) => {
        console.error('[dialog] close veto failed', error);
        return false;
      });
    } catch (error) {
      console.error('[dialog] close veto failed', error);
      return false;
    }
  };
}

/** Shows a dialog and answers its result; without buttons it has only the close button. */
export function showDialog(
  title: string,
  content: HTMLElement | Widget,
  buttons?: readonly DialogResult[],
  options: DialogOptions = {},
): Promise<DialogResult> {
  return openDialog(title, content, buttons, options).result;
}

function messageRow(kind: MessageKind, message: string, iconClass?: string): HTMLElement {
  const row = buildElement('div', { class: 'left-content-right center' });
  const icon = messageIcon(kind, 'medium');
  addClass(icon, 'space-right');
  if (iconClass) addClass(icon, iconClass);
  const text = buildElement('div', { class: 'content' });
  text.textContent = message;
  row.append(icon.getElement(), text);
  return row;
}

export function showWarningMessage(message: string, title?: string): Promise<DialogResult> {
  return showDialog(
    title ?? tr.translate('warning-title', 'Warning'),
    messageRow('warning', message, 'warning-color'),
    ['OK'],
    title ? {} : { titleKey: 'warning-title' },
  );
}

export function showErrorMessage(message: string, title?: string): Promise<DialogResult> {
  return showDialog(
    title ?? tr.translate('error-title', 'Error'),
    messageRow('warning', message, 'error-color'),
    ['OK'],
    title ? {} : { titleKey: 'error-title' },
  );
}

export interface ConfirmOptions extends DialogOptions {
  detail?: string;
  detailIcon?: MessageKind;
  cancelText?: string;
}

export function confirmDialog(
  title: string,
  message: string,
  options: ConfirmOptions = {},
): Promise<DialogResult> {
  const content = buildElement('div', { class: 'top-content-bottom no-height' });
  content.appendChild(messageRow('question', message));
  if (options.detail) {
    const row = buildElement('div', { class: 'left-content-right center space-top' });
    if (options.detailIcon) {
      const icon = messageIcon(options.detailIcon, 'medium');
      addClass(icon, 'space-right');
      if (options.detailIcon === 'warning') addClass(icon, 'warning-color');
      row.appendChild(icon.getElement());
    }
    const d = buildElement('div', { class: 'content' });
    if (options.detailIcon === 'warning') d.classList.add('warning-color');
    d.textContent = options.detail;
    row.appendChild(d);
    content.appendChild(row);
  }
  const buttons: DialogResult[] = ['CLOSE', 'OK'];
  if (options.yesText !== undefined) buttons.push('YES');
  if (options.noText !== undefined) buttons.push('NO');
  return showDialog(title, content, buttons, {
    ...options,
    okText: options.okText ?? tr.translate('confirm-ok-button', 'OK'),
    closeText: options.cancelText ?? tr.translate('confirm-cancel-button', 'Cancel'),
  });
}

export interface PromptOptions {
  multiline?: boolean;
  trim?: boolean;
  placeholder?: string;
  inputType?: string;
  autocomplete?: string;
  validator?: (text: string) => boolean;
}

/** Answers the text on OK (trimmed unless told otherwise), undefined otherwise. */
export async function promptForText(
  label: string,
  initialText = '',
  title?: string,
  options: PromptOptions = {},
): Promise<string | undefined> {
  const validator = options.validator;
  let setOk: (flag: boolean) => void = () => {};
  let field: StringInput | TextArea;
  let dialog: OpenDialog | undefined;
  const valid = (text: string): boolean => !validator || validator(text);
  if (options.multiline) {
    const area = new TextArea();
    area.setLabel(label).setValue(initialText);
    if (options.placeholder) area.setPlaceholder(options.placeholder);
    area.onInput((t) => setOk(valid(t)));
    field = area;
  } else {
    const input = new StringInput();
    input.setLabel(label).setSize('wide').setValue(initialText, true);
    if (options.placeholder) input.setPlaceholder(options.placeholder);
    input.inputType = options.inputType ?? 'text';
    input.autocomplete = options.autocomplete;
    input.onInput((t) => setOk(valid(t)));
    input.onEnter = () => {
      if (valid(input.getValue())) dialog?.close('OK');
    };
    field = input;
  }
  dialog = openDialog(title ?? tr.translate('input-title', 'Input'), field, ['CLOSE', 'OK'], {
    titleKey: title ? undefined : 'input-title',
    okControl: (c) => {
      setOk = (flag) => c.setEnabled(flag);
      setOk(valid(initialText));
    },
    onOpen: () => field.focus(),
  });
  const r = await dialog.result;
  if (r !== 'OK') return undefined;
  const text = field.getValue();
  return options.trim === false ? text : text.trim();
}

export function askSaveDiscard(title?: string, extra?: Widget): Promise<DialogResult> {
  const content = buildElement('div', { class: 'top-content-bottom no-height' });
  content.appendChild(
    messageRow('question', tr.translate('save-discard-message', 'Do you want to save or discard the changes ?')),
  );
  if (extra) content.appendChild(extra.getElement());
  return showDialog(
    title ?? tr.translate('modified-item-title', 'Modified Item'),
    content,
    ['CLOSE', 'NO', 'OK'],
    {
      okText: tr.translate('save-button', 'Save'),
      noText: tr.translate('discard-button', 'Discard'),
      closeText: tr.translate('cancel-button', 'Cancel'),
    },
  );
}

// Processing and busy dialogs -------------------------------------------------------

const procTr = new Translator('app', 'processing-dialog');

export interface ProcessingOptions {
  waitingText?: string;
  title?: string;
  abortText?: string;
}

/**
 * Runs a task; when it takes longer than 250 ms a dialog with an Abort button
 * appears, and closing it sets the aborted flag the task polls.
 */
export async function runWithProcessingDialog<T>(
  task: (isAborted: () => boolean) => Promise<T>,
  options: ProcessingOptions = {},
): Promise<{ result: T; aborted: boolean }> {
  let aborted = false;
  let finished = false;
  const running = task(() => aborted).finally(() => {
    finished = true;
  });
  const early = await Promise.race([
    running.then(() => true, () => true),
    new Promise<false>((resolve) => setTimeout(() => resolve(false), 250)),
  ]);
  let dialog: OpenDialog | undefined;
  if (!early && !finished) {
    const indicator = new LoadingIndicator('spinner').setText(
      options.waitingText ?? procTr.translate('processing-text', 'Please wait…'),
    );
    dialog = openDialog(
      options.title ?? procTr.translate('processing-title', 'Processing'),
      indicator,
      ['CLOSE'],
      { closeText: options.abortText ?? procTr.translate('abort', 'Abort') },
    );
    void dialog.result.then(() => {
      if (!finished) aborted = true;
    });
  }
  try {
    const result = await running;
    return { result, aborted };
  } finally {
    // close this dialog only, never one opened above it
    dialog?.close('OK');
  }
}

let busyCount = 0;
let busyDialog: OpenDialog | undefined;

export function busyDepth(): number {
  return busyCount;
}

export async function beginBusy(kind: LoadingKind = 'dots', title?: string, text?: string): Promise<void> {
  busyCount++;
  if (busyCount !== 1) return;
  try {
    const indicator = new LoadingIndicator(kind).setText(
      text ?? procTr.translate('processing-text', 'Please wait…'),
    );
    busyDialog = openDialog(
      title ?? procTr.translate('processing-title', 'Processing'),
      indicator,
      [],
      { closeVeto: () => false },
    );
    await new Promise((resolve) => setTimeout(resolve, 1));
  } catch (error) {
    busyCount = Math.max(0, busyCount - 1);
    busyDialog = undefined;
    console.error('[processing] Failed to open processing dialog', error);
  }
}

export function endBusy(): void {
  busyCount = Math.max(0, busyCount - 1);
  if (busyCount > 0 || !busyDialog) return;
  const d = busyDialog;
  busyDialog = undefined;
  // the busy dialog refuses every close request; remove it by its own handle
  closeModal(d.backdrop, 'OK');
}

export async function withBusyDialog<T>(
  task: () => Promise<T>,
  title?: string,
  text?: string,
): Promise<T> {
  await beginBusy('dots', title, text);
  try {
    return await task();
  } finally {
    endBusy();
  }
}

// Errors -----------------------------------------------------------------------------

export type ErrorReporter = (context: string, error: unknown, elementId?: string) => void;
let errorReporter: ErrorReporter | undefined;

export function setErrorReporter(reporter: ErrorReporter | undefined): ErrorReporter | undefined {
  const old = errorReporter;
  errorReporter = reporter;
  return old;
}

export function reportError(context: string, error: unknown, elementId?: string): void {
  if (elementId !== undefined) console.error(`[${context}] element ${elementId}`, error);
  else console.error(`[${context}]`, error);
  try {
    errorReporter?.(context, error, elementId);
  } catch (e) {
    console.error('[error reporter failed]', e);
  }
}

const startupTr = new Translator('app', 'startup-failure');

function errorText(error: unknown): string {
  if (error instanceof Error) {
    const head = `${error.name}: ${error.message}`;
    const stack = error.stack ?? '';
    if (stack.startsWith(head)) return stack;
    return stack ? `${head}\n${stack}` : head;
  }
  return String(error);
}

export function showStartupFailure(error: unknown): void {
  reportError('startup', error);
  try {
    if (document.getElementById('startup-failure-banner')) return;
    const banner = buildElement('div', { id: 'startup-failure-banner', role: 'alert' });
    const s = banner.style;
    s.position = 'fixed';
    s.left = '0';
    s.right = '0';
    s.top = '0';
    s.zIndex = '2147483647';
    s.background = '#8a1c1c';
    s.color = '#fff';
    s.font = '13px system-ui, sans-serif';
    s.padding = '8px 12px';
    s.boxShadow = '0 2px 6px rgba(0, 0, 0, 0.5)';
    const heading = buildElement('div');
    heading.style.fontWeight = 'bold';
    heading.textContent = startupTr.translate(
      'heading',
      'The application did not finish starting; parts of it are missing.',
    );
    const pre = buildElement('pre');
    pre.style.cssText =
      'font: 11px monospace; max-height: 8lh; max-height: calc(8 * 1.2em); overflow: auto; user-select: text; -webkit-user-select: text; white-space: pre-wrap; margin: 6px 0 0 0;';
    pre.textContent = errorText(error);
    const dismiss = buildElement('button', { type: 'button' });
    dismiss.textContent = startupTr.translate('dismiss', 'Dismiss');
    dismiss.style.cssText = 'position: absolute; right: 12px; top: 6px; min-width: 0; padding: 2px 10px; font-size: 12px;';
    dismiss.addEventListener('click', () => banner.remove());
    banner.append(heading, pre, dismiss);
    document.body.insertBefore(banner, document.body.firstChild);
  } catch {
    // the banner is a last resort; nothing more can be done here
  }
}
