// The read-out of the simulation clock: the time as "HH:MM:SS", followed by
// the rate while a clock runs faster or slower than real time, and the date
// on a second line when the simulated day is not today.

export interface SimClockState {
  /** The simulated moment. */
  time: Date;
  rate: number;
  running: boolean;
}

const two = (n: number) => String(n).padStart(2, '0');

export function formatSimClock(state: SimClockState, today: Date): { time: string; date: string | null } {
  const t = state.time;
  let time = two(t.getHours()) + ':' + two(t.getMinutes()) + ':' + two(t.getSeconds());
  if (state.running && state.rate !== 1) time += ' \u00d7' + (Number.isInteger(state.rate) ? state.rate : Number(state.rate.toFixed(2)));
  const sameDay = t.getFullYear() === today.getFullYear() && t.getMonth() === today.getMonth() && t.getDate() === today.getDate();
  const date = sameDay ? null : t.getFullYear() + '-' + two(t.getMonth() + 1) + '-' + two(t.getDate());
  return { time, date };
}

/**
 * A read-out refreshed every 500 ms, empty while the clock is off (it answers
 * null) and done when the clock is gone (it throws). It stops by itself once
 * it was in the page and was taken out. Answers its element and a function
 * that stops it.
 */
export function simClockDisplay(clock: () => SimClockState | null, onClick?: () => void): { element: HTMLElement; stop: () => void } {
  const el = document.createElement(onClick ? 'button' : 'div');
  el.className = 'sim-clock-display';
  if (el instanceof HTMLButtonElement) el.type = 'button';
  const timeLine = document.createElement('span');
  const dateLine = document.createElement('span');
  // The date stands over the time.
  el.append(dateLine, timeLine);
  if (onClick) el.addEventListener('click', onClick);
  let shown = false;
  let timer: ReturnType<typeof setInterval> | null = null;
  const stop = () => {
    if (timer !== null) clearInterval(timer);
    timer = null;
  };
  const refresh = () => {
    if (el.isConnected) shown = true;
    else if (shown) return stop();
    let state: SimClockState | null;
    try {
      state = clock();
    } catch {
      return stop();
    }
    const f = state ? formatSimClock(state, new Date()) : null;
    timeLine.textContent = f?.time ?? '';
    dateLine.textContent = f?.date ?? '';
    dateLine.hidden = !f?.date;
    el.hidden = !f;
  };
  refresh();
  timer = setInterval(refresh, 500);
  return { element: el, stop };
}
