// The small arithmetic language of parameter limits, handle positions and
// structure builders: numbers, variables, + - * / ^, function calls and
// implicit multiplication ("2x", "2(a+b)", "(a)(b)").
//
// Error positions: line and column count from 1, position is the 0-based
// UTF-16 offset of the offending token in the text.

/** Token kind numbers, as they appear in parse error texts. */
export const TokenKind = {
  End: 0,
  Open: 1,
  Close: 2,
  Plus: 3,
  Minus: 4,
  Times: 5,
  Divide: 6,
  Power: 7,
  Name: 8,
  Number: 9,
  Comma: 10,
} as const;
export type TokenKind = (typeof TokenKind)[keyof typeof TokenKind];

export interface ExprToken {
  kind: TokenKind;
  text: string;
  /** Set for number tokens. */
  value: number;
  position: number;
  line: number;
  column: number;
}

export type BinaryOperator = '+' | '-' | '*' | '/' | '^';

export type ExprNode =
  | { kind: 'PRIMITIVE'; value: number; name?: undefined }
  | { kind: 'PRIMITIVE'; name: string; value?: undefined }
  | { kind: 'UNARY'; operand: ExprNode }
  | { kind: 'BINARY'; op: BinaryOperator; left: ExprNode; right: ExprNode }
  | { kind: 'FUNCTION'; name: string; args: ExprNode[] };

export type VariableResolver = (name: string) => number;
export type ExpressionFunction = (...args: number[]) => number;
export type FunctionTable = Readonly<Record<string, ExpressionFunction>>;

export class ExprParseError extends Error {
  constructor(
    readonly line: number,
    readonly column: number,
    readonly position: number,
    /** The reason without the location prefix. */
    readonly reason: string,
  ) {
    super(`Parser error at ${line}:${column} (position ${position}): ${reason}`);
    this.name = 'ExprParseError';
  }
}

const singleCharKinds: Readonly<Record<string, TokenKind>> = {
  '(': TokenKind.Open,
  ')': TokenKind.Close,
  '+': TokenKind.Plus,
  '-': TokenKind.Minus,
  '*': TokenKind.Times,
  '/': TokenKind.Divide,
  '^': TokenKind.Power,
  ',': TokenKind.Comma,
};

function isSingleChar(ch: string): boolean {
  return Object.hasOwn(singleCharKinds, ch);
}

function isDigit(ch: string): boolean {
  return ch >= '0' && ch <= '9';
}

/** Reads code points and keeps track of offset, line and column. */
class CharReader {
  private pos = 0;
  line = 1;
  column = 1;

  constructor(private readonly text: string) {}

  get position(): number {
    return this.pos;
  }

  /** The next code point as a string, or "" at the end. */
  peek(): string {
    if (this.pos >= this.text.length) return '';
    const hi = this.text.charCodeAt(this.pos);
    if (hi >= 0xd800 && hi <= 0xdbff) {
      const lo = this.pos + 1 < this.text.length ? this.text.charCodeAt(this.pos + 1) : -1;
      if (lo < 0xdc00 || lo > 0xdfff) {
        throw new Error('High surrogate without following low surrogate');
      }
      return this.text.slice(this.pos, this.pos + 2);
    }
    if (hi >= 0xdc00 && hi <= 0xdfff) {
      throw new Error('Low surrogate without preceding high surrogate');
    }
    return this.text[this.pos]!;
  }

  next(): string {
    const ch = this.peek();
    this.pos += ch.length;
    if (ch === '\n') {
      this.line++;
      this.column = 1;
    } else if (ch !== '') {
      this.column++;
    }
    return ch;
  }
}

export class ExprLexer {
  private readonly reader: CharReader;

  constructor(text: string) {
    this.reader = new CharReader(text);
  }

  nextToken(): ExprToken {
    const r = this.reader;
    let ch = r.peek();
    while (ch !== '' && ch.length === 1 && ch.charCodeAt(0) <= 32) {
      r.next();
      ch = r.peek();
    }
    const start = { position: r.position, line: r.line, column: r.column };
    if (ch === '') return { kind: TokenKind.End, text: '', value: NaN, ...start };
    if (isSingleChar(ch)) {
      r.next();
      return { kind: singleCharKinds[ch]!, text: ch, value: NaN, ...start };
    }
    let text = '';
    if (isDigit(ch)) {
      for (;;) {
        const c = r.peek();
        const prev = text[text.length - 1];
        const afterExponent = prev === 'e' || prev === 'E';
        if (
          isDigit(c) ||
          c === '.' ||
          c === 'e' ||
          c === 'E' ||
          (afterExponent && (c === '+' || c === '-'))
        ) {
          text += r.next();
        } else {
          break;
        }
      }
      // the longest numeric prefix: "2e" is 2, "1.2.3" is 1.2
      return { kind: TokenKind.Number, text, value: parseFloat(text), ...start };
    }
    for (;;) {
      const c = r.peek();
      if (c === '' || (c.length === 1 && c.charCodeAt(0) <= 32) || isSingleChar(c)) break;
      text += r.next();
    }
    return { kind: TokenKind.Name, text, value: NaN, ...start };
  }
}

export class ExprParser {
  private readonly lexer: ExprLexer;
  private token: ExprToken;

  constructor(text: string) {
    this.lexer = new ExprLexer(text);
    this.token = this.lexer.nextToken();
  }

  parse(): ExprNode {
    const tree = this.expression();
    if (this.token.kind !== TokenKind.End) throw this.error(`unexpected ${this.token.text}`);
    return tree;
  }

  /** The current token's kind, read afresh (the parser moves the token under the type checker). */
  private peekKind(): TokenKind {
    return this.token.kind;
  }

  private advance(): ExprToken {
    const t = this.token;
    this.token = this.lexer.nextToken();
    return t;
  }

  private error(reason: string, token: ExprToken = this.token): ExprParseError {
    return new ExprParseError(token.line, token.column, token.position, reason);
  }

  private expression(): ExprNode {
    let negate = false;
    if (this.token.kind === TokenKind.Plus) {
      this.advance();
    } else if (this.token.kind === TokenKind.Minus) {
      this.advance();
      negate = true;
    }
    let node = this.term();
    if (negate) node = { kind: 'UNARY', operand: node };
    while (this.token.kind === TokenKind.Plus || this.token.kind === TokenKind.Minus) {
      const op = this.advance().kind === TokenKind.Plus ? '+' : '-';
      node = { kind: 'BINARY', op, left: node, right: this.term() };
    }
    return node;
  }

  private term(): ExprNode {
    let node = this.factor();
    for (;;) {
      const k = this.peekKind();
      if (k === TokenKind.Times || k === TokenKind.Divide) {
        this.advance();
        node = {
          kind: 'BINARY',
          op: k === TokenKind.Times ? '*' : '/',
          left: node,
          right: this.factor(),
        };
      } else if (k === TokenKind.Name || k === TokenKind.Open) {
        node = { kind: 'BINARY', op: '*', left: node, right: this.factor() };
      } else {
        return node;
      }
    }
  }

  private factor(): ExprNode {
    const t = this.token;
    let node: ExprNode;
    switch (t.kind) {
      case TokenKind.Number:
        this.advance();
        node = { kind: 'PRIMITIVE', value: t.value };
        break;
      case TokenKind.Name:
        this.advance();
        if (this.token.kind === TokenKind.Open) {
          this.advance();
          node = { kind: 'FUNCTION', name: t.text, args: this.argumentList() };
        } else {
          node = { kind: 'PRIMITIVE', name: t.text };
        }
        break;
      case TokenKind.Open:
        this.advance();
        node = this.expression();
        if (this.token.kind !== TokenKind.Close) throw this.error('closing bracket expected');
        this.advance();
        break;
      case TokenKind.Minus:
        this.advance();
        node = { kind: 'UNARY', operand: this.factor() };
        break;
      case TokenKind.End:
        throw this.error('unexpected end of input');
      default:
        throw this.error(`unexpectedly here ${t.text} kind ${t.kind}`);
    }
    if (this.token.kind === TokenKind.Power) {
      this.advance();
      node = { kind: 'BINARY', op: '^', left: node, right: this.factor() };
    }
    return node;
  }

  /** After the opening bracket of a call: arguments up to and including ")". */
  private argumentList(): ExprNode[] {
    const args: ExprNode[] = [];
    if (this.token.kind === TokenKind.Close) {
      this.advance();
      return args;
    }
    for (;;) {
      args.push(this.expression());
      const k = this.peekKind();
      if (k === TokenKind.Close) {
        this.advance();
        return args;
      }
      if (k === TokenKind.End) throw this.error('closing bracket expected');
      if (k !== TokenKind.Comma) throw this.error(`comma expected but got ${this.token.text}`);
      this.advance();
    }
  }
}

export function parseExpression(text: string): ExprNode {
  return new ExprParser(text).parse();
}

function unary(f: (x: number) => number): ExpressionFunction {
  return (...args) => f(args[0] ?? NaN);
}

/** The functions limit expressions may call; angles are radians. */
export const expressionFunctions: FunctionTable = Object.freeze(
  Object.assign(Object.create(null) as Record<string, ExpressionFunction>, {
    min: (...args: number[]) => Math.min(...args),
    max: (...args: number[]) => Math.max(...args),
    abs: unary(Math.abs),
    sqrt: unary(Math.sqrt),
    sin: unary(Math.sin),
    cos: unary(Math.cos),
    tan: unary(Math.tan),
    asin: unary(Math.asin),
    acos: unary(Math.acos),
    atan: unary(Math.atan),
    atan2: (...args: number[]) => Math.atan2(args[0] ?? NaN, args[1] ?? NaN),
    log: unary(Math.log),
    exp: unary(Math.exp),
    floor: unary(Math.floor),
    // Math.round takes halves upward, also for negative numbers (-2.5 -> -2)
    round: unary(Math.round),
  }),
);

function isNode(x: unknown): x is ExprNode {
  return typeof x === 'object' && x !== null;
}

export function evaluateExpression(
  tree: ExprNode,
  resolve?: VariableResolver,
  functions?: FunctionTable,
): number {
  switch (tree.kind) {
    case 'PRIMITIVE':
      if (typeof tree.value === 'number') return tree.value;
      if (typeof tree.name === 'string') {
        if (!resolve) throw new Error(`Unknown variable: ${tree.name}`);
        return resolve(tree.name);
      }
      throw new Error('Invalid PRIMITIVE expression');
    case 'UNARY':
      if (!isNode(tree.operand)) throw new Error('Invalid UNARY expression');
      return -evaluateExpression(tree.operand, resolve, functions);
    case 'BINARY': {
      if (!isNode(tree.left) || !isNode(tree.right)) throw new Error('Invalid BINARY expression');
      const a = evaluateExpression(tree.left, resolve, functions);
      const b = evaluateExpression(tree.right, resolve, functions);
      switch (tree.op) {
        case '+':
          return a + b;
        case '-':
          return a - b;
        case '*':
          return a * b;
        case '/':
          if (b === 0) throw new Error('Division by zero');
          return a / b;
        case '^':
          return Math.pow(a, b);
        default:
          throw new Error('Unknown binary operator');
      }
    }
    case 'FUNCTION': {
      if (typeof tree.name !== 'string' || !Array.isArray(tree.args)) {
        throw new Error('Invalid FUNCTION expression');
      }
      const args = tree.args.map((a) => evaluateExpression(a, resolve, functions));
      // own properties only, so "constructor" or "toString" are unknown functions
      const fn =
        functions && Object.hasOwn(functions, tree.name) ? functions[tree.name] : undefined;
      if (typeof fn !== 'function') throw new Error(`Unknown function: ${tree.name}`);
      return fn(...args);
    }
    default:
      throw new Error('Unknown expression kind');
  }
}

/** The names of all variables the tree reads (function names are not variables). */
export function expressionVariables(tree: ExprNode, into: Set<string> = new Set()): Set<string> {
  switch (tree.kind) {
    case 'PRIMITIVE':
      if (typeof tree.name === 'string') into.add(tree.name);
      break;
    case 'UNARY':
      expressionVariables(tree.operand, into);
      break;
    case 'BINARY':
      expressionVariables(tree.left, into);
      expressionVariables(tree.right, into);
      break;
    case 'FUNCTION':
      for (const a of tree.args) expressionVariables(a, into);
      break;
  }
  return into;
}
