// Texts for byte counts and for the outcomes of server requests. No DOM here.

import { Translator } from '../foundation/i18n';

/** "999 B", "1.5 KiB", "123 kB": one decimal below 100, else rounded. */
export function formatByteSize(n: number, inKibibytes = false): string {
  if (n < 0) return '-' + formatByteSize(-n, inKibibytes);
  const step = inKibibytes ? 1024 : 1000;
  if (n < step) return `${n} B`;
  const units = inKibibytes ? ['KiB', 'MiB', 'GiB', 'TiB'] : ['kB', 'MB', 'GB', 'TB'];
  let v = n / step;
  let i = 0;
  while (v >= step && i < units.length - 1) {
    v /= step;
    i++;
  }
  const shown = v < 100 ? (Math.round(v * 10) / 10).toFixed(1) : String(Math.round(v));
  return `${shown} ${units[i]}`;
}

function field(body: unknown, name: string): unknown {
  return typeof body === 'object' && body !== null ? (body as Record<string, unknown>)[name] : undefined;
}

/** The body's "reason", else the "reason" of its "details", else "". */
export function reasonOfReply(body: unknown): string {
  const direct = field(body, 'reason');
  if (typeof direct === 'string' && direct !== '') return direct;
  const nested = field(field(body, 'details'), 'reason');
  return typeof nested === 'string' && nested !== '' ? nested : '';
}

/** The reason code of a failed request: the body's reason, else one derived from the status. */
export function reasonCodeOf(status: number, body: unknown): string {
  const reason = reasonOfReply(body);
  if (reason) return reason;
  if (status === 0) return 'network';
  if (status === 401) return 'signed-out';
  if (status === 429) return 'rate-limited';
  if (status >= 500) return 'server-error';
  return '';
}

const tr = new Translator('app', 'account-message');

/** The user's text for a reason code; undefined for codes without one. */
export function reasonText(code: string): string | undefined {
  switch (code) {
    case 'network':
      return tr.translate('network', 'The server could not be reached. Please check your connection and try again.');
    case 'rate-limited':
      return tr.translate('rate-limited', 'Too many attempts. Please wait a few minutes and try again.');
    case 'server-error':
      return tr.translate('server-error', 'Something went wrong on our side. Please try again later.');
    case 'invalid-email':
      return tr.translate('invalid-email', 'Please enter a real email address. You need it to confirm the account and to reset a forgotten password.');
    case 'weak-password':
      return tr.translate('weak-password', 'Please choose a password of at least 8 characters.');
    case 'invalid-token':
      return tr.translate('invalid-token', 'This link is no longer valid. It may have expired or been used already. Please request a new one.');
    case 'bad-credentials':
      return tr.translate('bad-credentials', 'Wrong email address or password.');
    case 'email-not-verified':
      return tr.translate('email-not-verified', 'Please confirm your email address first. Open the link in the email we sent when the account was created.');
    case 'must-reset':
      return tr.translate('must-reset', 'This account needs a new password. Please reset your password.');
    case 'blocked':
      return tr.translate('blocked', 'This account is not active. Please contact support.');
    case 'wrong-password':
      return tr.translate('wrong-password', 'The password is not correct.');
    case 'signed-out':
      return tr.translate('signed-out', 'Your session has ended. Please sign in again.');
    case 'payment-provider':
      return tr.translate('payment-provider', 'The payment provider could not complete this. Nothing was changed. Please try again later.');
    default:
      return undefined;
  }
}

/** The text of the body's reason, or the fallback. */
export function replyMessage(body: unknown, fallback: string): string {
  const reason = reasonOfReply(body);
  return (reason && reasonText(reason)) || fallback;
}
