// Prints the stock movements of a record file as one JSON list, read with the page's own reader:
//   node movements_of.mjs data.json
import { readFileSync } from 'node:fs';
import { parseMovements } from '../../resources/page/js/movements.mjs';
import { MOVES_KEY, CLOSED_KEY, HEAD_KEY } from '../../resources/page/js/merge.mjs';

const entries = JSON.parse(readFileSync(process.argv[2], 'utf8')).ls;
const text = entries[MOVES_KEY];
const list = text ? parseMovements(text, entries[CLOSED_KEY] || '', entries[HEAD_KEY] || '').list : [];
process.stdout.write(JSON.stringify(list));
