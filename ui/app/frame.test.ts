// The release tag's channel: the setting on the desktop, the page address elsewhere.

import { describe, expect, it } from 'vitest';
import { releaseChannelOf } from './frame';

describe('the release tag', () => {
  it.each([
    [true, 'alpha', 'kolmo://app/index.html', 'alpha'],
    [true, 'beta', 'kolmo://app/beta/index.html', 'beta'],
    [true, 'stable', 'https://x.example/alpha/', null],
    [true, undefined, 'https://x.example/beta/', null],
    [false, 'alpha', 'https://x.example/kolmo/', null],
    [false, undefined, 'https://x.example/alpha/index.html', 'alpha'],
    [false, 'stable', 'https://x.example/beta/index.html', 'beta'],
  ])('desktop %s, setting %s, page %s: %s', (desktop, setting, href, expected) => {
    expect(releaseChannelOf(desktop, setting, href)).toBe(expected);
  });
});
