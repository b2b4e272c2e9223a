#!/usr/bin/env python3
"""Writes the build-settings header. Secret-ish values are stored masked, so they do not
show up as plain strings in the executable; the program unmasks them at run time."""
import json
import sys

HIDDEN = ("wg_application_id", "wg_fallback_application_id", "update_url", "report_url", "web_domain",
          "game_render_class")


def mask(text: str, seed: int) -> list[int]:
    out = []
    state = seed
    for b in text.encode("utf-8"):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(b ^ ((state >> 16) & 0xFF))
    return out


def main() -> None:
    out_path = sys.argv[1]
    values = dict(arg.split("=", 1) for arg in sys.argv[2:])
    meta = json.dumps({"version": values["version"], "build_ts": int(values["build_ts"])},
                      separators=(",", ":"))
    lines = [
        "// Generated at configure time from the build settings. Do not edit.",
        "#pragma once",
        "#include <cstdint>",
        "#include <string_view>",
        "",
        "namespace kestrom::build {",
        "",
        f"inline constexpr std::string_view version = {json.dumps(values['version'])};",
        f"inline constexpr std::uint64_t build_ts = {int(values['build_ts'])}ULL;",
        f"inline constexpr std::uint32_t debug_log_account = {int(values['debug_log_account'])}U;",
        f"inline constexpr std::string_view embedded_meta_json = {json.dumps(meta)};",
        "// The update-signing public key (Ed25519).",
        "inline constexpr unsigned char update_public_key[32] = {"
        + ", ".join(str(b) for b in bytes.fromhex(values.get("update_public_key", "00" * 32))) + "};",
        "",
        "struct MaskedText {",
        "  const unsigned char* bytes;",
        "  std::size_t size;",
        "  std::uint32_t seed;",
        "};",
        "",
    ]
    for i, key in enumerate(HIDDEN):
        seed = 0x5A17 + 7919 * (i + 1)
        data = mask(values[key], seed)
        body = ", ".join(str(b) for b in data) if data else "0"
        lines.append(f"inline constexpr unsigned char {key}_bytes[] = {{{body}}};")
        lines.append(f"inline constexpr MaskedText {key}{{{key}_bytes, {len(data)}, {seed}U}};")
        lines.append("")
    lines.append("}  // namespace kestrom::build")
    text = "\n".join(lines) + "\n"
    try:
        with open(out_path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    import os
    os.makedirs(os.path.dirname(out_path), exist_ok=True)
    with open(out_path, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
