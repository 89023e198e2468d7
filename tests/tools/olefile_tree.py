# Lists the storage tree of compound files as python3-olefile sees it, in xlsdump --tree's format:
# for each file argument, a line "FILE<TAB>name", then "ERROR<TAB>message" when olefile refuses
# it, else one "storage|stream<TAB>size<TAB>path" line per element.
import sys

import olefile

out = open(sys.argv[1], "w", encoding="utf-8", errors="replace")
for name in sys.argv[2:]:
    out.write("FILE\t%s\n" % name)
    try:
        ole = olefile.OleFileIO(name)
    except Exception as e:  # olefile signals every refusal with an exception
        out.write("ERROR\t%s\n" % str(e).replace("\n", " "))
        continue
    for path in ole.listdir(streams=True, storages=True):
        storage = ole.get_type(path) == olefile.STGTY_STORAGE
        size = 0 if storage else ole.get_size(path)
        out.write("%s\t%d\t%s\n" % ("storage" if storage else "stream", size, "/".join(path)))
    ole.close()
