import { describe, expect, it } from 'vitest';
import {
  ExprLexer,
  ExprParseError,
  TokenKind,
  evaluateExpression,
  expressionFunctions,
  expressionVariables,
  parseExpression,
  type ExprNode,
} from './expression';

const vars: Record<string, number> = {
  x: 3,
  a: 2,
  b: 5,
  c: 2,
  length: 10,
  sizeX: 4,
  sizeY: 6,
  '.5': 7,
};

function evalText(text: string, variables: Record<string, number> = vars): number {
  return evaluateExpression(
    parseExpression(text),
    (name) => {
      if (!Object.hasOwn(variables, name)) throw new Error(`no variable ${name}`);
      return variables[name]!;
    },
    expressionFunctions,
  );
}

describe('expression evaluation', () => {
  it.each([
    ['1+2*3', 7],
    ['(1+2)*3', 9],
    ['10-4-3', 3],
    ['24/4/2', 3],
    ['2x^2', 18], // 2·(x²)
    ['-2^2', -4],
    ['-a*b', -10], // the leading minus negates the whole first term
    ['2^3^2', 512],
    ['2^-1', 0.5],
    ['2*-3', -6],
    ['+4-1', 3],
    ['2(a+b)', 14],
    ['(a)(b)', 10],
    ['a b', 10],
    ['2 x', 6],
    ['length/2', 5],
    ['min(sizeX,sizeY)/2-0.1', 1.9],
    ['max(a, b, c)', 5],
    ['min(3,1,2)', 1],
    ['round(-2.5)', -2],
    ['round(2.5)', 3],
    ['floor(-0.5)', -1],
    ['abs(-3)+sqrt(16)', 7],
    ['atan2(1, 1)*4', Math.PI],
    ['exp(log(5))', 5],
    ['cos(0)+sin(0)+tan(0)+asin(0)+acos(1)+atan(0)', 1],
    ['1e-3*2', 0.002],
    ['1E+2', 100],
    ['1e', 1],
    ['2e', 2],
    ['1.5.7', 1.5], // the longest numeric prefix
    ['.5*2', 14], // ".5" is a name
    ['\t1\n+\r2 ', 3],
  ])('%s = %s', (text, expected) => {
    expect(evalText(text)).toBeCloseTo(expected, 12);
  });

  it.each([
    ['1/0', 'Division by zero'],
    ['a/(b-5)', 'Division by zero'],
    ['foo(1)', 'Unknown function: foo'],
    ['constructor(1)', 'Unknown function: constructor'],
    ['toString()', 'Unknown function: toString'],
    ['pi*2', 'no variable pi'], // there are no named constants
  ])('%s fails with %s', (text, message) => {
    expect(() => evalText(text)).toThrow(message);
  });

  it('fails on variables without a resolver and calls without a function table', () => {
    expect(() => evaluateExpression(parseExpression('x+1'))).toThrow('Unknown variable: x');
    expect(() => evaluateExpression(parseExpression('min(1,2)'), () => 0)).toThrow(
      'Unknown function: min',
    );
  });

  it.each([
    [{ kind: 'PRIMITIVE' }, 'Invalid PRIMITIVE expression'],
    [{ kind: 'UNARY' }, 'Invalid UNARY expression'],
    [
      { kind: 'BINARY', op: '+', left: { kind: 'PRIMITIVE', value: 1 } },
      'Invalid BINARY expression',
    ],
    [{ kind: 'FUNCTION', name: 'min' }, 'Invalid FUNCTION expression'],
    [
      {
        kind: 'BINARY',
        op: '%',
        left: { kind: 'PRIMITIVE', value: 1 },
        right: { kind: 'PRIMITIVE', value: 1 },
      },
      'Unknown binary operator',
    ],
    [{ kind: 'TERNARY' }, 'Unknown expression kind'],
  ])('malformed tree %j fails with %s', (node, message) => {
    expect(() =>
      evaluateExpression(node as unknown as ExprNode, () => 0, expressionFunctions),
    ).toThrow(message);
  });
});

describe('parse errors', () => {
  it.each([
    // text, line, column, position, reason
    ['2 3', 1, 3, 2, 'unexpected 3'],
    ['1)', 1, 2, 1, 'unexpected )'],
    ['max(1 2)', 1, 7, 6, 'comma expected but got 2'],
    ['(1', 1, 3, 2, 'closing bracket expected'],
    ['min(1,2', 1, 8, 7, 'closing bracket expected'],
    ['(1,2)', 1, 3, 2, 'closing bracket expected'],
    ['1+', 1, 3, 2, 'unexpected end of input'],
    ['', 1, 1, 0, 'unexpected end of input'],
    ['1+*2', 1, 3, 2, 'unexpectedly here * kind 5'],
    ['2*+3', 1, 3, 2, 'unexpectedly here + kind 3'], // no unary plus inside a factor
    ['min(,1)', 1, 5, 4, 'unexpectedly here , kind 10'],
    ['a+\n  )', 2, 3, 5, 'unexpectedly here ) kind 2'],
  ])('%j: %s', (text, line, column, position, reason) => {
    let error: unknown;
    try {
      parseExpression(text);
    } catch (e) {
      error = e;
    }
    expect(error).toBeInstanceOf(ExprParseError);
    const e = error as ExprParseError;
    expect({ line: e.line, column: e.column, position: e.position, reason: e.reason }).toEqual({
      line,
      column,
      position,
      reason,
    });
    expect(e.message).toBe(`Parser error at ${line}:${column} (position ${position}): ${reason}`);
  });

  it.each([
    ['a+\ud800', 'High surrogate without following low surrogate'],
    ['\udc00', 'Low surrogate without preceding high surrogate'],
  ])('refuses unpaired surrogates in %j', (text, message) => {
    expect(() => parseExpression(text)).toThrow(message);
  });

  it('reads names with characters outside the basic plane', () => {
    expect(evalText('2\u{1d465}', { '\u{1d465}': 4 })).toBe(8);
  });
});

describe('lexer and variables', () => {
  it('splits tokens and numbers as documented', () => {
    const lexer = new ExprLexer('2e-3x_1.a,(');
    const tokens = [];
    for (let t = lexer.nextToken(); t.kind !== TokenKind.End; t = lexer.nextToken())
      tokens.push([t.kind, t.text]);
    expect(tokens).toEqual([
      [TokenKind.Number, '2e-3'],
      [TokenKind.Name, 'x_1.a'],
      [TokenKind.Comma, ','],
      [TokenKind.Open, '('],
    ]);
  });

  it('lists the variables an expression reads, not its functions', () => {
    expect(
      [...expressionVariables(parseExpression('max(wallThickness, -b) * 2x + min(x, 1)'))].sort(),
    ).toEqual(['b', 'wallThickness', 'x']);
  });
});
