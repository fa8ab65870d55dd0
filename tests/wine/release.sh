# The release zip of the Windows program, as a person takes it: what it holds, and its
# QvzInstaller.exe running a whole install under Wine from the folder it unpacks to. Sourced
# by scripts/test-wine after e2e.sh (make_sample, driver_env, check_dump).

# The files of the zip, one folder named after it.
release_listing() {
    unzip -Z1 "$1" | sort
}

case_release_zip() {
    local zip=$1 name folder dir exe expected
    [ -f "$zip" ] || fail "release: no zip at $zip"
    name=$(basename "$zip" .zip)
    expected=$({
        printf '%s\n' "$name/LICENSE.txt" "$name/QvzInstaller.exe" "$name/README.md" \
            "$name/THIRD-PARTY-NOTICES-mingw-w64.txt"
        for doc in docs/*; do echo "$name/docs/${doc#docs/}"; done
    } | sort)
    # A folder entry is optional in a zip.
    [ "$(release_listing "$zip" | grep -v '/$')" = "$(grep -v '/$' <<<"$expected")" ] ||
        fail "release: the zip holds $(release_listing "$zip" | tr '\n' ' ')"
    folder="$RUNS/release"
    rm -rf "$folder"
    mkdir -p "$folder"
    unzip -q "$zip" -d "$folder" || fail "release: cannot unpack $zip"
    dir="$folder/$name"
    exe="$dir/QvzInstaller.exe"
    # Stripped: no debugging sections, and the manifest and version inside.
    if x86_64-w64-mingw32-objdump -h "$exe" | grep -q '\.debug_'; then
        fail "release: QvzInstaller.exe in the zip is not stripped"
    fi
    grep -a -q 'PerMonitorV2' "$exe" || fail "release: no application manifest in the .exe"
    cp "$SAMPLE_DIR/$DATA_FILE" "$BIN_DIR/winevmidi.drv" "$dir/"
    # shellcheck disable=SC2046
    start_program release "$dir" QvzInstaller.exe $(driver_env "$dir")
    answer_box release 1 Return "$EN_CONNECT"
    answer_box release 2 Return "$EN_CLOSE_APPS"
    answer_box release 3 Return "$EN_DO_NOT_INTERRUPT"
    answer_box release 4 Return "$EN_CLICK_OK"
    answer_box release 5 Return "$EN_COMPLETED"
    wait_exit release
    [ "$(box_count release)" -eq 5 ] || fail "release: $(box_count release) boxes"
    check_dump release "$dir"
    pass "release: $(basename "$zip") holds $(release_listing "$zip" | grep -c -v '/$') files; its stripped QvzInstaller.exe ($(stat -c %s "$exe") bytes) completes a whole install"
}
