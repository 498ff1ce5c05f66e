/** Elements that carve or add; only parametric elements have a polarity. */
export interface ParametricPolarity {
  polarity?: 'both' | 'add';
}
