# Sourced by the scripts that read pictures.
# The colour of one pixel of a picture, as RRGGBB. Each picture is decoded once, into raw RGB
# beside it (again when the picture is written anew); a read is then a seek into that file.
pixel_of() {
    local stamp kept= raw=$1.rgb
    stamp=$(stat -c '%y %s' "$1")
    [[ -s $raw && -f $1.stamp ]] && kept=$(<"$1.stamp")
    if [[ ${kept% *} != "$stamp" ]]; then
        convert "$1" -depth 8 "rgb:$raw"
        kept="$stamp $(identify -format %w "$1")"
        echo "$kept" >"$1.stamp"
    fi
    od -An -tx1 -v -j $((($3 * ${kept##* } + $2) * 3)) -N3 "$raw" | tr -d ' \n' | tr a-f A-F
}
