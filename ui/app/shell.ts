// The one door from the interface layer to the desktop host. Everything else in the
// interface layer calls the host through `invoke` and `listen` here.

export interface ShellEvent<T = unknown> {
  event: string;
  id: number;
  windowLabel: string;
  payload: T;
}

export interface ShellObject {
  readonly label: string;
  invoke(command: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (e: ShellEvent) => void): Promise<number>;
  unlisten(event: string, id: number): Promise<void>;
  emit(event: string, payload?: unknown): Promise<unknown>;
  emit_to(target: string, event: string, payload?: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    __kolmoShell?: ShellObject;
  }
}

export type Bytes = Uint8Array;

function shellObject(scope: { __kolmoShell?: ShellObject } | undefined): ShellObject | undefined {
  return scope?.__kolmoShell;
}

let override: ShellObject | undefined;

/** Replaces the shell object (tests, and pages that run outside the desktop host). */
export function setShellObject(shell: ShellObject | undefined): void {
  override = shell;
}

export function currentShell(): ShellObject | undefined {
  if (override) return override;
  return shellObject(typeof window === 'undefined' ? undefined : window);
}

/** True when the page runs inside the desktop host. */
export function hasShell(): boolean {
  return currentShell() !== undefined;
}

/** The label of this window ("main", "tab-…"), or undefined outside the host. */
export function windowLabel(): string | undefined {
  return currentShell()?.label;
}

export class ShellUnavailableError extends Error {
  constructor(command: string) {
    super(`no desktop shell to run ${command}`);
    this.name = 'ShellUnavailableError';
  }
}

/** Calls a host command. A byte array travels as raw bytes; anything else as JSON. */
export async function invoke<T = unknown>(command: string, args?: unknown): Promise<T> {
  const shell = currentShell();
  if (!shell) throw new ShellUnavailableError(command);
  return (await shell.invoke(command, args)) as T;
}

/** Calls a host command whose answer is raw bytes. */
export async function invokeBytes(command: string, args?: unknown): Promise<Bytes> {
  const value = await invoke<unknown>(command, args);
  if (!(value instanceof Uint8Array)) throw new Error(`${command} did not answer bytes`);
  return value;
}

/** Listens to a host event; the returned function stops listening. */
export async function listen<T = unknown>(
  event: string,
  handler: (e: ShellEvent<T>) => void,
): Promise<() => Promise<void>> {
  const shell = currentShell();
  if (!shell) throw new ShellUnavailableError(`listen ${event}`);
  const id = await shell.listen(event, handler as (e: ShellEvent) => void);
  return () => shell.unlisten(event, id);
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  const shell = currentShell();
  if (!shell) throw new ShellUnavailableError(`emit ${event}`);
  await shell.emit(event, payload);
}

export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  const shell = currentShell();
  if (!shell) throw new ShellUnavailableError(`emit_to ${event}`);
  await shell.emit_to(target, event, payload);
}
