import { describe, expect, it } from 'vitest';
import { DIALOGS_NOT_REGISTERED, DialogRegistrySlot, type DialogMembers } from './dialog-registry';

const members = { about: async () => {}, scaleMismatch: async () => true } as unknown as DialogMembers;

describe('the dialog registry', () => {
  it('refuses to be asked before it is filled, and to be filled twice', () => {
    const slot = new DialogRegistrySlot();
    expect(() => slot.get()).toThrow(new Error('Kolmo dialogs have not been registered yet (kolmo/loader-shared)'));
    expect(DIALOGS_NOT_REGISTERED).toBe('Kolmo dialogs have not been registered yet (kolmo/loader-shared)');
    const registry = slot.fill(members);
    expect(slot.get()).toBe(registry);
    expect(() => slot.fill(members)).toThrow('already been registered');
  });

  it('answers the filled members and lets members not filled yet fail when used, naming themselves', async () => {
    const slot = new DialogRegistrySlot();
    const registry = slot.fill({ ...members, publish: async () => {} });
    expect(await registry.scaleMismatch({ trackModule: () => null }, [], 87, () => true)).toBe(true);
    await expect(registry.publish({} as never)).resolves.toBeUndefined();
    await expect(registry.vehicleVersions('br01')).rejects.toThrow('"vehicleVersions" is not available');
    await expect(registry.vehicleReconciliation({} as never, {}, {} as never)).rejects.toThrow('"vehicleReconciliation"');
  });
});
