#!/bin/sh
# An instruction-set file is compiled with its set's flags. Any function or object it defines
# with vague linkage (an inline function or template instantiation from a header that it did not
# inline: nm types W, V, u) is one the linker may pick for every other file too, which would then
# run that set's instructions on processors without it. So such files define nothing shared:
# their own code has internal linkage, and what they call from headers is inlined. (Type
# descriptions, which some sanitizer builds emit for function types, hold no code.)
#   isa-objects-share-no-code.sh NM LIBRARY...
nm=$1
shift
status=0
for library in "$@"; do
    found=$("$nm" -A -C --defined-only "$library" |
        grep -E '^[^:]*:[^:]*(Avx512|Avx2|Avx|Sse|X86)\.cpp\.o:[0-9a-f]+ [WwVvu] ' | grep -v ' typeinfo ')
    if [ -n "$found" ]; then
        echo "shared definitions in instruction-set objects of $library:"
        echo "$found"
        status=1
    fi
done
exit $status
