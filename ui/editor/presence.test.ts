import { describe, expect, it } from 'vitest';
import { Vec3 } from '../geometry/vec3';
import { FakeClock } from './testing/fake-clock';
import { LocalPresenceBroadcaster, presenceColor, type PresenceMessage } from './presence';

describe('participant colours', () => {
  it.each([
    ['0', 'e6194b'],
    ['9', '3cb44b'],
    ['-3', 'f58231'],
    ['15', '9a6324'],
    ['abc', '808080'],
    ['', '808080'],
  ])('of the id "%s" is %s', (id, hex) => {
    expect(presenceColor(id).toHex6()).toBe(hex);
  });
});

describe('the local presence broadcaster', () => {
  it('sends the pointer once it rests for 50 ms and only when it moved; leaving the canvas at once', () => {
    const clock = new FakeClock();
    const sent: PresenceMessage[] = [];
    const b = new LocalPresenceBroadcaster(clock, (m) => sent.push(m));
    b.cursor(new Vec3(1, 0, 0));
    clock.advance(30);
    b.cursor(new Vec3(2, 0, 0));
    clock.advance(49);
    expect(sent).toEqual([]);
    clock.advance(1);
    b.cursor(new Vec3(2, 0, 0));
    clock.advance(100);
    b.cursor(null);
    b.cursor(null);
    expect(sent).toEqual([{ cursor: new Vec3(2, 0, 0) }, { cursor: null }]);
  });

  it('sends drags when their offset changes and an empty drag when they end; nothing after stop', () => {
    const clock = new FakeClock();
    const sent: PresenceMessage[] = [];
    const b = new LocalPresenceBroadcaster(clock, (m) => sent.push(m));
    b.dragged(['4', '5'], new Vec3(10, 0, 0));
    b.dragged(['4', '5'], new Vec3(10, 0, 0));
    b.dragged(['4', '5'], new Vec3(12, 0, 0));
    b.dragged([], null);
    b.cursor(new Vec3(1, 1, 0));
    b.stop();
    clock.advance(100);
    b.dragged(['4'], new Vec3(1, 0, 0));
    expect(sent).toEqual([{ drag: { ids: ['4', '5'], offset: new Vec3(10, 0, 0) } }, { drag: { ids: ['4', '5'], offset: new Vec3(12, 0, 0) } }, { drag: null }]);
    // the cursor that was still settling when it stopped went nowhere and left no timer
    expect(clock.pendingTimers()).toBe(0);
  });
});
