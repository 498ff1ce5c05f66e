import { describe, expect, it } from 'vitest';
import { formatByteSize, reasonCodeOf, reasonOfReply, reasonText, replyMessage } from './messages';

describe('byte sizes', () => {
  it.each([
    [999, false, '999 B'],
    [1536, true, '1.5 KiB'],
    [123456, false, '123 kB'],
    [-2500, false, '-2.5 kB'],
    [5e15, false, '5000 TB'],
    [1024 ** 3 * 3, true, '3.0 GiB'],
  ])('%d (kibi %s) is %s', (n, kibi, text) => {
    expect(formatByteSize(n, kibi)).toBe(text);
  });
});

describe('server outcomes', () => {
  it.each([
    [0, {}, 'network'],
    [401, null, 'signed-out'],
    [429, {}, 'rate-limited'],
    [503, {}, 'server-error'],
    [404, {}, ''],
    [400, { reason: 'weak-password' }, 'weak-password'],
    [401, { details: { reason: 'bad-credentials' } }, 'bad-credentials'],
    [401, { reason: '' }, 'signed-out'],
  ])('status %d with %o gives %s', (status, body, code) => {
    expect(reasonCodeOf(status, body)).toBe(code);
  });

  it('has texts for the known codes only', () => {
    expect(reasonText('signed-out')).toBe('Your session has ended. Please sign in again.');
    expect(reasonText('whatever')).toBeUndefined();
    expect(reasonOfReply('text')).toBe('');
    expect(replyMessage({ reason: 'blocked' }, 'x')).toBe('This account is not active. Please contact support.');
    expect(replyMessage({ reason: 'unknown' }, 'fallback')).toBe('fallback');
  });
});
