# shellcheck shell=bash
# Sourced by the scripts that hand a file to a Windows program under Wine.

# A Unix path as a Windows program sees it, through Wine's drive Z:, which is the Unix root.
#   windows_path PATH
windows_path() {
    local path
    path=$(realpath -m "$1")
    printf 'Z:%s' "${path//\//\\}"
}
