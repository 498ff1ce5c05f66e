import { describe, expect, it } from 'vitest';
import { PlanTimeClock } from '../editor/view-settings';
import { formatSimClock } from '../editing/sim-clock-display';
import { planClockState } from './editing-panels';

function appWith(setup: (c: PlanTimeClock) => void) {
  const clock = new PlanTimeClock(() => new Date(2030, 5, 1, 8, 30, 0).getTime());
  setup(clock);
  return { editor: { viewSettings: { clock } } } as unknown as Parameters<typeof planClockState>[0];
}

describe('the clock read-out of the view overlay', () => {
  it.each([
    ['an animation that is off', (_c: PlanTimeClock) => {}, null],
    ['real time', (c: PlanTimeClock) => void (c.runningFlag = true), '08:30:00'],
    ['a clock running 60 times as fast', (c: PlanTimeClock) => Object.assign(c, { runningFlag: true, mode: 'running', speed: 60 }), '08:30:00 ×60'],
    ['a fixed clock of another speed', (c: PlanTimeClock) => Object.assign(c, { runningFlag: true, mode: 'fixed', speed: 60 }), '08:30:00'],
  ])('shows %s as %s', (_name, setup, time) => {
    const state = planClockState(appWith(setup));
    expect(state ? formatSimClock(state, new Date(2030, 5, 1)).time : null).toBe(time);
  });
});
