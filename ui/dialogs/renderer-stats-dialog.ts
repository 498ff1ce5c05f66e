// View › Renderer stats… (developer mode): the renderer's counts, texture drawing, layers and
// textures as a tree, read once when the window opens.

import { showDialog } from '../toolkit/dialogs';
import { TreeView, type TreeEntry } from '../toolkit/tree';
import {
  rendererStatsLines,
  type RendererStatistics,
  type StatsLine,
} from './renderer-stats-model';

function entries(lines: readonly StatsLine[], prefix: string): TreeEntry[] {
  return lines.map((line, i) => {
    const id = prefix + i;
    return {
      id,
      text: line.text,
      ...(line.children?.length ? { entries: entries(line.children, id + '.') } : {}),
    };
  });
}

/** Shows the statistics; resolves when the window is closed. */
export async function openRendererStatsDialog(statistics: RendererStatistics): Promise<void> {
  const tree = new TreeView(entries(rendererStatsLines(statistics), 's'));
  tree.getElement().classList.add('renderer-stats', 'scrollable');
  tree.getElement().style.maxHeight = '70vh';
  tree.getElement().style.minWidth = '420px';
  await showDialog('Renderer Stats', tree, ['CLOSE']);
}
