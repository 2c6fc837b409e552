// Build settings that vite.config.ts defines.
declare const __TOVIK_PRIMARY_HOST__: string;
declare const __TOVIK_SECONDARY_HOST__: string;
