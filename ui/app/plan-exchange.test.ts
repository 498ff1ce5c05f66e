import { describe, expect, it } from 'vitest';
import { droppedPaths } from './plan-exchange';

describe('files dropped from the desktop', () => {
  it('are the local paths of the URI list, decoded, other links and comments left out', () => {
    const list = ['# dragged from the file manager', 'file:///home/ada/Pl%C3%A4ne/Bahnhof%201.zvl', 'https://example.org/plan.zvl', '', 'file:///tmp/a.png\r'].join('\r\n');
    expect(droppedPaths(list)).toEqual(['/home/ada/Pläne/Bahnhof 1.zvl', '/tmp/a.png']);
    expect(droppedPaths('')).toEqual([]);
  });
});
