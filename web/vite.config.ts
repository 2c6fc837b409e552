// Page build: one application module, its stylesheet and the on-demand shell
// application module, hashed, into the repository's dist/ for the C++ build to embed.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// The maker's two service hosts are build settings; their defaults live in the
// repository's build-settings.env, which the C++ build reads as well.
const BUILD_SETTINGS: Record<string, string> = Object.fromEntries(
  readFileSync(fileURLToPath(new URL("../build-settings.env", import.meta.url)), "utf8")
    .split("\n")
    .map((line) => /^([A-Z_]+)=(.*)$/.exec(line.trim()))
    .filter((m): m is RegExpExecArray => m !== null)
    .map((m) => [m[1], m[2]]),
);

function service_host(variable: string): string {
  const value = process.env[variable]?.trim() || BUILD_SETTINGS[variable] || "";
  // A host lands in https origins and the content security policy: refuse anything
  // that is not a plain host name.
  if (!/^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*$/i.test(value)) {
    throw new Error(`${variable}: not a host name: ${JSON.stringify(value)}`);
  }
  return value;
}

export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  base: "/",
  define: {
    __TOVIK_PRIMARY_HOST__: JSON.stringify(service_host("TOVIK_PRIMARY_HOST")),
    __TOVIK_SECONDARY_HOST__: JSON.stringify(service_host("TOVIK_SECONDARY_HOST")),
  },
  oxc: {
    jsx: { runtime: "automatic", importSource: "preact" },
  },
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    assetsDir: "assets",
    target: "es2022",
    // Pages are served from the embedded table: small images must stay files with
    // their own keys rather than being inlined as data URLs.
    assetsInlineLimit: 0,
    sourcemap: false,
  },
  // Development server of the pages (never used by the built program).
  server: { host: "127.0.0.1", port: 15473, strictPort: true },
  test: {
    include: ["tests/**/*.test.ts"],
    environment: "node",
  },
});
