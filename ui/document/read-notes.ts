// Values of a file that could not be read as what they stand for and were
// replaced (a position "abc,NaN,0" is read as the origin). The readers count
// every number they had to replace; the field reading notes the attribute
// that held it. While a plan loads the notes are kept, so that the user can
// be told once what the plan now holds instead; outside a load nothing is kept.

let unreadable = 0;

/** Counts one number a reader could not read and replaced. */
export function noteUnreadableNumber(): void {
  unreadable++;
}

/** How many numbers the readers replaced so far; a reader compares it before and after a value. */
export function unreadableNumbers(): number {
  return unreadable;
}

/** One replaced value: the element that read it (or the parameter value inside it), the attribute, the text and what it became. */
export interface ReplacedValueNote {
  element: object;
  /** The element with an id whose children were being read, for values whose own element has none (parameters). */
  owner: object | null;
  attribute: string;
  text: string;
  /** The value as it is now written; null when nothing is written for it. */
  replacement: string | null;
}

/** The notes kept of one load: the first ones in full, all of them counted. */
export interface ReplacedValues {
  notes: ReplacedValueNote[];
  count: number;
}

/** The notes kept in full; a file with thousands of broken values is told by count beyond these. */
const KEPT_NOTES = 50;

class ReplacedValueLog {
  private depth = 0;
  private notes: ReplacedValueNote[] = [];
  private count = 0;
  private owner: object | null = null;
  begin(): void {
    if (this.depth++ === 0) {
      this.notes = [];
      this.count = 0;
      this.owner = null;
    }
  }
  /** While an element's children are read, values noted in them belong to it (when given); answers the owner to go back to. */
  enter(owner: object | null): object | null {
    const previous = this.owner;
    if (owner) this.owner = owner;
    return previous;
  }
  leave(previous: object | null): void {
    this.owner = previous;
  }
  /** Ends a load and answers its notes (nested loads answer nothing; the outer one has them). */
  end(): ReplacedValues {
    if (this.depth === 0) return { notes: [], count: 0 };
    if (--this.depth > 0) return { notes: [], count: 0 };
    const out = { notes: this.notes, count: this.count };
    this.notes = [];
    this.count = 0;
    return out;
  }
  get active(): boolean {
    return this.depth > 0;
  }
  note(element: object, attribute: string, text: string, replacement: string | null): void {
    if (this.depth === 0) return;
    this.count++;
    if (this.notes.length < KEPT_NOTES) this.notes.push({ element, owner: this.owner, attribute, text, replacement });
  }
}

export const replacedValueLog = new ReplacedValueLog();
