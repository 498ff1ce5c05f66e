// Local date and time texts.

const two = (n: number): string => String(n).padStart(2, '0');

/** Local "YYYY-MM-DD". */
export function formatDate(timestamp: number | Date): string {
  const d = new Date(timestamp);
  return `${String(d.getFullYear()).padStart(4, '0')}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

/** Local "HH:MM:SS", or "HH:MM" without seconds. */
export function formatTime(timestamp: number | Date, withSeconds = true): string {
  const d = new Date(timestamp);
  const hm = `${two(d.getHours())}:${two(d.getMinutes())}`;
  return withSeconds ? `${hm}:${two(d.getSeconds())}` : hm;
}
