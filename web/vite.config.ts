// Page build: one application module, its stylesheet and the on-demand shell
// application module, hashed, into the repository's dist/ for the C++ build to embed.
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// The maker's two service hosts are build settings; the C++ build takes the same
// names from its cache variables, so both default to the same values.
const DEFAULT_PRIMARY_HOST = "tovikfelba.example";
const DEFAULT_SECONDARY_HOST = "tovikfelba-backup.example";

function service_host(variable: string, fallback: string): string {
  const value = process.env[variable]?.trim() || fallback;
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
    __TOVIK_PRIMARY_HOST__: JSON.stringify(service_host("TOVIK_PRIMARY_HOST", DEFAULT_PRIMARY_HOST)),
    __TOVIK_SECONDARY_HOST__: JSON.stringify(service_host("TOVIK_SECONDARY_HOST", DEFAULT_SECONDARY_HOST)),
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
