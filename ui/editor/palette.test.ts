import { describe, expect, it } from 'vitest';
import { ElementRegistry, PlacedElement } from '../document/element';
import { ParametricElement } from '../document/parametric';
import { installTrack } from '../track/install';
import { installElements } from '../elements/install';
import { documentServices } from '../document/element';
import {
  INSERT_TOOL_TABLE,
  InsertToolRegistry,
  TOOL_GROUPS,
  activateInsertTool,
  createToolElement,
  registerInsertTools,
  type InsertTool,
} from './palette';

/** A registry that can make every type of the table, as the program will once all of them exist. */
function everyTypeRegistry(): ElementRegistry {
  const r = new ElementRegistry();
  for (const [, , , type] of INSERT_TOOL_TABLE) if (type) r.register(type, () => new ParametricElement());
  return r;
}

function fullPalette(): InsertToolRegistry {
  const tools = new InsertToolRegistry();
  const missing = registerInsertTools(everyTypeRegistry(), (id) => id === 'insertPrimitive', tools);
  expect(missing).toEqual([]);
  return tools;
}

describe('insert-tool palette', () => {
  it('offers 38 tools without developer mode and 45 with it, group by group in registration order', () => {
    const tools = fullPalette();
    const count = (devel: boolean) => TOOL_GROUPS.map((g) => tools.ofGroup(g.id, devel).length);
    expect(TOOL_GROUPS.map((g) => g.id)).toEqual(['railway', 'buildings', 'parts', 'scenery']);
    expect(count(false)).toEqual([11, 5, 11, 11]);
    expect(count(true)).toEqual([12, 6, 11, 16]);
    expect(tools.ofGroup('buildings', false).map((t) => t.key)).toEqual(['add-building', 'add-tower', 'add-wind-turbine', 'new/round-bassin', 'new/box-bassin']);
    // developer-only tools are hidden, not dropped
    const hidden = tools.ofGroup('scenery', true).filter((t) => !tools.ofGroup('scenery', false).includes(t));
    expect(hidden.map((t) => t.key)).toEqual(['add-solar-roof', 'add-glider', 'Tank/add', 'add-connector', 'add-telescopic-stick']);
    expect(tools.tool('add-solar-roof')!.strokeWidth).toBe(8);
    expect(tools.tool('add-tree')!.strokeWidth).toBe(3);
  });

  it('finds the first tool of a type', () => {
    const tools = fullPalette();
    expect(tools.forType('WaterTreatmentBasin')!.key).toBe('new/round-bassin');
    expect(tools.forType('ParamSignal')!.text).toBe('Add Signal');
    expect(tools.forType('NoSuchType')).toBeNull();
  });

  it('registers only the tools whose type or command exists', () => {
    const registry = new ElementRegistry();
    const services = documentServices();
    installElements(registry, services);
    installTrack(registry, services);
    const tools = new InsertToolRegistry();
    const missing = registerInsertTools(registry, () => false, tools);
    expect(tools.all().map((t) => t.key)).toEqual(['add-signal', 'add-pole', 'add-barrier', 'add-compass']);
    expect(missing).toContain('add-3d-shape');
    expect(missing).toHaveLength(INSERT_TOOL_TABLE.length - 4);
    // registering again when more types land keeps the first tools in their place
    registry.register('ParamTower', () => new ParametricElement());
    registerInsertTools(registry, () => false, tools);
    expect(tools.all().map((t) => t.key)).toEqual(['add-signal', 'add-pole', 'add-barrier', 'add-compass', 'add-tower']);
  });

  it('makes presets through their factories', () => {
    const registry = everyTypeRegistry();
    const tools = fullPalette();
    const terrain = createToolElement(tools.tool('add-terrain')!, registry) as ParametricElement;
    expect(terrain.type).toBe('ParametricTerrain');
    expect(terrain.parameters.getString('surfacePalette')).toBe('alpine');
    const box = createToolElement(tools.tool('new/box-bassin')!, registry) as ParametricElement;
    expect([box.type, box.parameters.getString('kind')]).toEqual(['WaterTreatmentBasin', 'box_basin']);
    expect(createToolElement(tools.tool('add-3d-shape')!, registry)).toBeNull();
  });

  it('hands a new element to the insert and runs a command tool through the command table', () => {
    const registry = everyTypeRegistry();
    const tools = fullPalette();
    const events: string[] = [];
    const target = {
      insertElement: (e: PlacedElement) => events.push('insert ' + e.type),
      runCommand: (id: string) => events.push('command ' + id),
    };
    const run = (key: string) => activateInsertTool(tools.tool(key) as InsertTool, target, registry);
    run('add-tower');
    run('add-3d-shape');
    run('Car/add');
    expect(events).toEqual(['insert ParamTower', 'command insertPrimitive', 'insert Car']);
  });
});
