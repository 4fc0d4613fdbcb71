# Sorts ThreadSanitizer reports (the log_path files of scripts/tsan.sh) into
# classes and groups; see scripts/tsan.sh for the classes. Run with
# -v src=<source folder, ending in />; exits 1 when a report of the classes
# program, mixed or other is among them.
# The function of a frame line: "#N function location (module+0xoffset)".
function frame_name(line,   s) {
    s = line
    sub(/^ *#[0-9]+ /, "", s)
    sub(/ \([^ ]*\+0x[0-9a-f]+\)$/, "", s)
    sub(/ [^ ]+$/, "", s)
    gsub(/\(anonymous namespace\)::/, "", s)
    sub(/\(.*$/, "", s)
    return s
}
function posting(line) {
    return line ~ /platform::PostMessage\(|platform::RequestRepaint\(|QMetaObject::invokeMethod|invokeMethod<|QCoreApplication::postEvent/
}
# Each side: whose code made the access (the first frame that is neither
# the sanitizer nor inlined from a system header), whether it posts, and the
# sanitizer's own function when the access is one of a lock or a condition.
function frame(line) {
    if (side == 0) return
    if (posting(line)) posts[side] = 1
    if (owner[side] != "") return
    if (line ~ /libtsan|sanitizer_common|\/src\/libsanitizer\//) {
        if (line ~ / pthread_(cond|mutex)_/) sync[side] = 1
        return
    }
    if (line ~ /\/usr\/include\//) return
    owner[side] = index(line, src) > 0 ? "program" : "qt"
    name[side] = frame_name(line)
}
# An event that Qt's queue delivered, freed by the queue or the event's own
# destructor on the thread it was posted to.
function delivered(s) {
    return name[s] ~ /^(platform::MessageEvent::~MessageEvent|QMetaCallEvent::~QMetaCallEvent|QCoreApplicationPrivate::sendPostedEvents)$/
}
function finish(   cls, key) {
    if (kind == "") return
    if (kind != "data race") {
        cls = "other"; key = kind " in " summary
    } else {
        if (posts[1] || posts[2] || delivered(1) || delivered(2)) cls = "hand-over"
        # A library's own lock or condition on memory our code reuses later
        # (a wait on the stack): the library orders it, unseen.
        else if ((sync[1] && owner[1] == "qt") || (sync[2] && owner[2] == "qt")) cls = "qt"
        else if (owner[1] == "program" && owner[2] == "program") cls = "program"
        else if (owner[1] == "program" || owner[2] == "program") cls = "mixed"
        else cls = "qt"
        key = (name[1] == "" ? "?" : name[1]) "  <->  " (name[2] == "" ? "?" : name[2])
    }
    total++
    classes[cls]++
    groups[cls SUBSEP key]++
    if (!((cls SUBSEP key) in where)) where[cls SUBSEP key] = FILENAME
    processes[FILENAME] = 1
    kind = ""
}
/WARNING: ThreadSanitizer: / {
    finish()
    kind = $0
    sub(/^.*WARNING: ThreadSanitizer: /, "", kind)
    sub(/ \(pid=.*$/, "", kind)
    side = 0; summary = ""
    delete owner; delete name; delete posts; delete sync
    next
}
kind != "" && /^  (Previous )?(atomic )?([Ww]rite|[Rr]ead) / { side++; next }
kind != "" && /^    #[0-9]+ / { frame($0); next }
kind != "" && /^  [A-Z]/ { side = 0; next }
kind != "" && /^SUMMARY: / {
    summary = $0
    sub(/^SUMMARY: ThreadSanitizer: /, "", summary)
    if (index(summary, kind) == 1) summary = substr(summary, length(kind) + 2)
    finish()
    next
}
END {
    finish()
    n = 0
    for (p in processes) n++
    printf "ThreadSanitizer: %d reports in %d processes\n", total, n
    split("hand-over qt mixed program other", order, " ")
    for (i = 1; i <= 5; i++) printf "  %-10s %d\n", order[i], classes[order[i]] + 0
    print "groups (class, count, first frame of each side, a log with one):"
    for (i = 1; i <= 5; i++) rank[order[i]] = i
    sorter = "sort -t \"\t\" -k1,1n -k2,2nr | cut -f3-"
    for (g in groups) {
        split(g, parts, SUBSEP)
        printf "%d\t%d\t  %-10s %5d  %s  [%s]\n", rank[parts[1]], groups[g], parts[1], groups[g], parts[2], where[g] | sorter
    }
    close(sorter)
    exit (classes["program"] + classes["mixed"] + classes["other"] > 0)
}
