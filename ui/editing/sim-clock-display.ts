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

/** A read-out refreshed every 500 ms; answers its element and a function that stops it. */
export function simClockDisplay(clock: () => SimClockState, onClick?: () => void): { element: HTMLElement; stop: () => void } {
  const el = document.createElement(onClick ? 'button' : 'div');
  el.className = 'sim-clock-display';
  const timeLine = document.createElement('div');
  const dateLine = document.createElement('div');
  el.append(timeLine, dateLine);
  if (onClick) el.addEventListener('click', onClick);
  const refresh = () => {
    const f = formatSimClock(clock(), new Date());
    timeLine.textContent = f.time;
    dateLine.textContent = f.date ?? '';
    dateLine.hidden = f.date === null;
  };
  refresh();
  const timer = setInterval(refresh, 500);
  return { element: el, stop: () => clearInterval(timer) };
}
