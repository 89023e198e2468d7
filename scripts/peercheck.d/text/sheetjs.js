// SheetJS's displayed text (the "w" field) of every cell: one line per cell,
// FILE \t SHEET \t CELL \t JSON(w) \t JSON(z) \t t \t JSON(v), for each workbook named on the command line.
// A workbook SheetJS cannot read prints "FILE \t !unread".
const XLSX = require('xlsx');
const out = [];
for (const file of process.argv.slice(2)) {
    const base = file.split('/').pop();
    let wb;
    try {
        wb = XLSX.readFile(file, {cellNF: true});
    } catch (e) {
        out.push(`${base}\t!unread`);
        continue;
    }
    for (const name of wb.SheetNames) {
        const sheet = wb.Sheets[name];
        if (!sheet) continue;
        for (const addr of Object.keys(sheet)) {
            if (addr[0] === '!') continue;
            const c = sheet[addr];
            const w = c.w !== undefined ? c.w : (c.t === 'b' ? (c.v ? 'TRUE' : 'FALSE') : '');
            out.push(`${base}\t${name}\t${addr}\t${JSON.stringify(w)}\t${JSON.stringify(c.z || '')}\t${c.t}\t${JSON.stringify(c.v === undefined ? null : c.v)}`);
        }
    }
    if (out.length > 20000) { process.stdout.write(out.join('\n') + '\n'); out.length = 0; }
}
process.stdout.write(out.join('\n') + (out.length ? '\n' : ''));
